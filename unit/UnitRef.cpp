#include "unit/UnitRef.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/LoadMessage.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"
#include "document/WholeFile.h"

namespace {

// The largest picture taken: a side of 16384 pixels, 64 M pixels in all.
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 1LL << 26;

}  // namespace

bool UnitRef::decodeImage(const std::string& path, zq::Mem2<zq::Col4>& pixels, LoadError& why) {
    int w = 0, h = 0, n = 0;
    // A named pipe or a device would block the decoder's open: refused unread.
    if (!isReadableRegularFile(path.c_str())) {
        why = LoadError::CannotOpen;
        return false;
    }
    if (!stbi_info(path.c_str(), &w, &h, &n) || w <= 0 || h <= 0 || n <= 0) {
        why = LoadError::NotAnImage;
        return false;
    }
    if (w > kMaxSide || h > kMaxSide || (long long)w * h > kMaxPixels) {
        why = LoadError::TooLarge;
        return false;
    }
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data || w <= 0 || h <= 0) {
        if (data) stbi_image_free(data);
        why = LoadError::NotAnImage;
        return false;
    }
    pixels.resize(w, h, reinterpret_cast<const zq::Col4*>(data));
    stbi_image_free(data);
    why = LoadError::None;
    return true;
}

void UnitRef::placeImage(Unit::RefImage& ref, zq::Mem2<zq::Col4>&& pixels, std::shared_ptr<zq::Texture> texture,
                         int viewWidth) {
    ref.pixels = std::move(pixels);
    const int size[2] = {ref.pixels.dims[0], ref.pixels.dims[1]};
    ref.texture = std::move(texture);
    ref.offset[0] = ref.offset[1] = 0;
    ref.alpha = 0.5f;
    ref.scale = float(viewWidth * 0.8 / size[0]);
}

bool UnitRef::loadFile(const std::string& path) {
    zq::Mem2<zq::Col4> pixels;
    LoadError why = LoadError::None;
    if (!decodeImage(path, pixels, why)) {
        showLoadError(path, why);
        return false;
    }
    // The picture goes to the graphics card before the unit's old one is let go.
    auto texture = std::make_shared<zq::Texture>();
    const int size[2] = {pixels.dims[0], pixels.dims[1]};
    if (!texture->set(pixels.data, size, 4) || texture->id == 0) {
        showLoadError(path, LoadError::TooLarge);
        return false;
    }
    placeImage(currentUnit().refImage, std::move(pixels), std::move(texture), MainWindow::getViewRect()[2]);
    pendingTool = unitTool(10);
    return true;
}

void UnitUtil::loadReferenceImage() {
    const FileDialogAnswer path =
        openFileDialog("load img", "", {"*.bmp", "*.png", "*.jpg", "*.jpeg"}, "bmp, png, jpg, jpeg");
    if (path && !path->empty()) UnitRef::loadFile(*path);
}

void UnitRef::scaleBy(Unit::RefImage& ref, double y) {
    const float old = ref.scale;
    const float next = float(std::clamp(old + old * 0.04 * y, 0.1, 8.0));
    const float ratio = next / old;
    ref.scale = next;
    ref.offset[0] = float(double(ref.offset[0]) * ratio);
    ref.offset[1] = float(double(ref.offset[1]) * ratio);
}

void UnitRef::onCursor(double, double) {
    const MainWindow& w = MainWindow::instance();
    const double dx = w.drag[0], dy = w.drag[1];
    if (!(std::sqrt(dx * dx + dy * dy) > 0)) return;
    if (w.mouseLeft.action != 1 && w.mouseMiddle.action != 1) return;
    Unit::RefImage& ref = currentUnit().refImage;
    ref.offset[0] += float(dx);
    ref.offset[1] += float(dy);
}

void UnitRef::onScroll(double, double dy) { scaleBy(currentUnit().refImage, dy); }
