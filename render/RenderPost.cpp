/*
 * Applies the vignette and then the outline to a picture in place. Each pixel is turned into
 * floats, blended towards black by its weight from the cached map, then towards the line colour by
 * the overlay's alpha, and rounded back to bytes. With the vignette first, the lines are not
 * darkened by it.
 */
#include "render/RenderPost.h"

#include <algorithm>

#include "render/PathTrace.h"

namespace {

inline unsigned char toByte(float x) {
    // Clamping also absorbs negative colours: at rate 0.75 a corner weight of 2 gives k = 1.5 and
    // a factor of -0.5 on the colour, which ends as black.
    const float c = std::min(1.0f, std::max(0.0f, x));
    return (unsigned char)int(c * 255.0f + 0.5f);
}

}  // namespace

void buildVignetteMap(zq::Mem2<float>& map, int width, int height) {
    map.resize(width, height, nullptr);
    const float cx = float(width - 1) * 0.5f, cy = float(height - 1) * 0.5f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A picture one pixel wide or high has its centre on the edge.
            const float dx = cx > 0 ? (float(x) - cx) / cx : 0.0f;
            const float dy = cy > 0 ? (float(y) - cy) / cy : 0.0f;
            map.data[size_t(y) * size_t(width) + size_t(x)] = dx * dx + dy * dy;
        }
}

void postProcessPicture(zq::Mem2<zq::Col4>& picture, const zq::Mem2<zq::Col4>* overlay, float rate,
                        zq::Mem2<float>& map) {
    const int w = picture.dims[0], h = picture.dims[1];
    if (map.dims[0] != w || map.dims[1] != h) buildVignetteMap(map, w, h);
    const bool lines = overlay && overlay->dims[0] == w && overlay->dims[1] == h;
    // Returning here leaves the bytes untouched; an overlay of another size counts as none.
    if (rate <= 0 && !lines) return;
    const zq::Rgba lineColor{0.1f, 0.1f, 0.1f, 1.0f};
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t p = size_t(y) * size_t(w) + size_t(x);
            zq::Col4& px = picture.data[p];
            zq::Rgba c{px.r / 255.0f, px.g / 255.0f, px.b / 255.0f, px.a / 255.0f};
            if (rate > 0) {
                const double k = double(rate) * map.data[p];
                c = zq::blendColor(c, 1.0 - k, {0, 0, 0, c.a}, k);
            }
            if (lines) {
                const float A = overlay->data[p].a / 255.0f;
                if (A > 0) c = zq::blendColor(c, 1.0 - A, lineColor, A);
            }
            px = {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)};
        }
    }
}
