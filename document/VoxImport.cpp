#include "document/VoxImport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "document/DocumentBudget.h"
#include "document/VoxDefaultPalette.h"
#include "document/VoxelCodec.h"
#include "document/WholeFile.h"

namespace {

int32_t readI32(const std::vector<unsigned char>& b, size_t at) {
    const uint32_t u = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    return int32_t(u);
}

int roundUp8(int v) { return (v + 7) / 8 * 8; }

// One model into the unit: its layer, voxels and palette.
void fillUnit(Unit& unit, const context_t::Size& s, const std::vector<unsigned char>& voxels, const context_t& ctx) {
    Model& m = *unit.layers.data[0];
    const int size[3] = {roundUp8(s.x), roundUp8(s.z), roundUp8(s.y)};
    m.clear(size);  // resized at scale 1, no aux, colours -1, no colour used

    int uses[256] = {};
    const size_t n = voxels.size() / 4;
    std::vector<int> index(n);
    for (size_t v = 0; v < n; ++v) {
        const unsigned char* p = &voxels[4 * v];
        const int x = std::clamp(int(p[0]), 0, size[0] - 1);
        const int y = std::clamp(int(p[2]), 0, size[1] - 1);
        const int z = std::clamp(s.y - 1 - int(p[1]), 0, size[2] - 1);
        index[v] = m.index(x, y, z);
        m.state.data[index[v]] = 127;
        ++uses[p[3]];
    }

    int mapped[256];
    int used = 0;
    for (int c = 0; c < 256; ++c) used += uses[c] > 0;
    unit.palette.reset(std::max(128, used));
    for (int c = 0, k = 0; c < 256; ++c) {
        if (uses[c] == 0) continue;
        const unsigned char* rgb = ctx.rgba[c];
        unit.palette.data[k] = zq::Material{rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f, {0, 0, 0, 0, 0}};
        mapped[c] = k++;
    }
    for (size_t v = 0; v < n; ++v) m.color.data[index[v]] = short(mapped[voxels[4 * v + 3]]);
}

}  // namespace

bool readVoxChunk(const std::vector<unsigned char>& bytes, size_t& at, size_t end, context_t& ctx, int depth) {
    if (depth > maxVoxDepth || end > bytes.size() || at > end || end - at < 12) return false;
    char id[5] = {};
    std::memcpy(id, &bytes[at], 4);
    const int32_t contentSize = readI32(bytes, at + 4), childrenSize = readI32(bytes, at + 8);
    at += 12;
    if (contentSize < 0 || childrenSize < 0) return false;
    if (uint64_t(contentSize) + uint64_t(childrenSize) > end - at) return false;
    const size_t content = at, contentEnd = at + size_t(contentSize);

    if (std::strcmp(id, "SIZE") == 0) {
        std::fputs("SIZE", stdout);
        if (contentSize < 12) return false;
        ctx.sizes.push_back({readI32(bytes, content), readI32(bytes, content + 4), readI32(bytes, content + 8)});
    } else if (std::strcmp(id, "RGBA") == 0) {
        std::fputs("RGBA", stdout);
        if (contentSize < 1024) return false;
        for (int c = 1; c < 256; ++c) std::memcpy(ctx.rgba[c], &bytes[content + 4 * size_t(c - 1)], 4);
        ctx.hasRgba = true;
    } else if (std::strcmp(id, "XYZI") == 0) {
        std::fputs("XYZI", stdout);
        if (contentSize < 4) return false;
        const int32_t n = readI32(bytes, content);
        if (n < 0 || int64_t(n) > (int64_t(contentSize) - 4) / 4) return false;
        ctx.count = n;
        ctx.voxels.emplace_back(bytes.begin() + ptrdiff_t(content + 4), bytes.begin() + ptrdiff_t(content + 4 + 4 * size_t(n)));
    }
    at = contentEnd;
    const size_t childrenEnd = contentEnd + size_t(childrenSize);
    while (at < childrenEnd)
        if (!readVoxChunk(bytes, at, childrenEnd, ctx, depth + 1)) return false;
    return true;
}

namespace {

LoadError importInto(const std::vector<unsigned char>& bytes, Stage& stage, int64_t allowed, int64_t* needed) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "VOX ", 4) != 0) return LoadError::NotADocument;
    context_t ctx;
    size_t at = 8;
    if (!readVoxChunk(bytes, at, bytes.size(), ctx, 0)) return LoadError::Damaged;
    if (ctx.sizes.size() > ctx.voxels.size()) return LoadError::Damaged;
    // Models that keep the default colours come without an RGBA chunk.
    if (!ctx.hasRgba) std::memcpy(ctx.rgba, voxDefaultPalette, sizeof ctx.rgba);
    // One unit with one layer per model; the layer is its merged model too.
    DocumentBudget cost(allowed);
    for (const context_t::Size& s : ctx.sizes) {
        if (s.x < 1 || s.y < 1 || s.z < 1) return LoadError::Damaged;
        if (s.x > maxLayerAxis || s.y > maxLayerAxis || s.z > maxLayerAxis) return LoadError::TooLarge;
        const int size[3] = {roundUp8(s.x), roundUp8(s.z), roundUp8(s.y)};
        if (!isStorableLayerSize(size)) return LoadError::TooLarge;
        cost.addUnit();
        cost.addLayer(size);
    }
    if (!cost.fits()) {
        if (needed) *needed = cost.used();
        return LoadError::TooLarge;
    }
    for (size_t i = 0; i < ctx.sizes.size(); ++i) {
        if (i > 0) stage.addUnit(int(i));
        fillUnit(**stage.currentUnit(), ctx.sizes[i], ctx.voxels[i], ctx);
    }
    return LoadError::None;
}

bool opensAVoxFile(std::string_view head) { return head.substr(0, 4) == "VOX "; }

bool report(LoadError result, LoadError* why) {
    if (why) *why = result;
    return result == LoadError::None;
}

}  // namespace

bool importVoxBytes(const std::vector<unsigned char>& bytes, Stage& stage, LoadError* why, int64_t allowed,
                    int64_t* needed) {
    return report(importInto(bytes, stage, allowed, needed), why);
}

bool importVox(const char* path, Stage& stage, LoadError* why, int64_t allowed, int64_t* needed) {
    std::vector<unsigned char> file;
    const LoadError read = readWholeFile(path, file, opensAVoxFile, needed);
    if (read != LoadError::None) return report(read, why);
    return importVoxBytes(file, stage, why, allowed, needed);
}
