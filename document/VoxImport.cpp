#include "document/VoxImport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "document/DocumentBudget.h"
#include "document/VoxDefaultPalette.h"
#include "document/VoxelCodec.h"
#include "document/WholeFile.h"

namespace {

int32_t readI32(const unsigned char* p) {
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(u);
}

int32_t readI32(const std::vector<unsigned char>& b, size_t at) { return readI32(&b[at]); }

int roundUp8(int v) { return (v + 7) / 8 * 8; }

// The layer a model becomes: (x, z, y), each rounded up to a multiple of 8.
void layerSizeOf(const context_t::Size& s, int size[3]) {
    size[0] = roundUp8(s.x);
    size[1] = roundUp8(s.z);
    size[2] = roundUp8(s.y);
}

// Whether a model (every side at least 1) makes a layer the editor holds;
// the sides are checked first, so that the rounding cannot overflow.
bool fitsALayer(const context_t::Size& s) {
    if (s.x > maxLayerAxis || s.y > maxLayerAxis || s.z > maxLayerAxis) return false;
    int size[3];
    layerSizeOf(s, size);
    return isStorableLayerSize(size);
}

// The layer voxel of a VOX voxel at p (x, y, z): VOX z is the layer's y,
// VOX y is mirrored onto the layer's z; clamped into the layer.
int layerIndexOf(const Model& m, const context_t::Size& s, const unsigned char* p) {
    const int x = std::clamp(int(p[0]), 0, m.size[0] - 1);
    const int y = std::clamp(int(p[2]), 0, m.size[1] - 1);
    const int z = std::clamp(s.y - 1 - int(p[1]), 0, m.size[2] - 1);
    return m.index(x, y, z);
}

// One model into the unit: its layer, voxels and palette. The list is read
// twice where it lies (solid voxels and colour uses, then the colours), so
// that a long list needs no memory of its own.
void fillUnit(Unit& unit, const context_t::Size& s, std::span<const unsigned char> voxels, const context_t& ctx) {
    Model& m = *unit.layers.data[0];
    int size[3];
    layerSizeOf(s, size);
    m.clear(size);  // resized at scale 1, no aux, colours -1, no colour used

    size_t uses[256] = {};
    const size_t n = voxels.size() / 4;
    for (size_t v = 0; v < n; ++v) {
        const unsigned char* p = &voxels[4 * v];
        m.state.data[layerIndexOf(m, s, p)] = 127;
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
    for (size_t v = 0; v < n; ++v) {
        const unsigned char* p = &voxels[4 * v];
        m.color.data[layerIndexOf(m, s, p)] = short(mapped[p[3]]);
    }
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
        const context_t::Size s{readI32(bytes, content), readI32(bytes, content + 4), readI32(bytes, content + 8)};
        ctx.sizes.push_back(s);
        // Checked here, so that a model too large stops the read before its
        // voxels are copied.
        if (s.x < 1 || s.y < 1 || s.z < 1) return false;
        if (!fitsALayer(s)) {
            ctx.tooLarge = true;
            return false;
        }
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
        ctx.voxels.emplace_back(bytes.data() + content + 4, 4 * size_t(n));
    }
    at = contentEnd;
    const size_t childrenEnd = contentEnd + size_t(childrenSize);
    while (at < childrenEnd)
        if (!readVoxChunk(bytes, at, childrenEnd, ctx, depth + 1)) return false;
    return true;
}

namespace {

// A model beyond a layer's limits in refused->modelSize (when given).
LoadError refuseModel(const context_t::Size& s, DocumentBudget::Shortfall* refused) {
    if (refused) {
        refused->modelSize[0] = s.x;
        refused->modelSize[1] = s.y;
        refused->modelSize[2] = s.z;
    }
    return LoadError::TooLarge;
}

LoadError importInto(const std::vector<unsigned char>& bytes, Stage& stage, int64_t allowed,
                     DocumentBudget::Shortfall* refused) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "VOX ", 4) != 0) return LoadError::NotADocument;
    context_t ctx;
    size_t at = 8;
    if (!readVoxChunk(bytes, at, bytes.size(), ctx, 0))
        return ctx.tooLarge ? refuseModel(ctx.sizes.back(), refused) : LoadError::Damaged;
    if (ctx.sizes.size() > ctx.voxels.size()) return LoadError::Damaged;
    // Models that keep the default colours come without an RGBA chunk.
    if (!ctx.hasRgba) std::memcpy(ctx.rgba, voxDefaultPalette, sizeof ctx.rgba);
    // One unit with one layer per model (every size was checked as it was
    // read); the layer is its merged model too.
    DocumentBudget cost(allowed);
    for (const context_t::Size& s : ctx.sizes) {
        int size[3];
        layerSizeOf(s, size);
        cost.addUnit();
        cost.addLayer(size);
    }
    if (!cost.fits()) {
        if (refused) refused->needed = cost.used();
        return LoadError::TooLarge;
    }
    for (size_t i = 0; i < ctx.sizes.size(); ++i) {
        if (i > 0) stage.addUnit(int(i));
        fillUnit(**stage.currentUnit(), ctx.sizes[i], ctx.voxels[i], ctx);
    }
    return LoadError::None;
}

bool opensAVoxFile(std::string_view head) { return head.substr(0, 4) == "VOX "; }

// n bytes of the file at `at`; false when they are not all there.
bool readAt(std::istream& in, uint64_t at, unsigned char* out, size_t n) {
    in.seekg(std::streamoff(at));
    return bool(in.read(reinterpret_cast<char*>(out), std::streamsize(n)));
}

enum class Scan { Fits, TooLarge, Unclear };

// readVoxChunk's walk over the file itself, reading only chunk headers and
// SIZE contents: TooLarge with the model in `found` at the first model beyond
// a layer's limits, Unclear where the chunks stop making sense (the full read
// then says what is wrong).
Scan scanVoxChunk(std::istream& in, uint64_t& at, uint64_t end, int depth, context_t::Size& found) {
    unsigned char head[12];
    if (depth > maxVoxDepth || at > end || end - at < 12 || !readAt(in, at, head, 12)) return Scan::Unclear;
    const int32_t contentSize = readI32(head + 4), childrenSize = readI32(head + 8);
    at += 12;
    if (contentSize < 0 || childrenSize < 0 || uint64_t(contentSize) + uint64_t(childrenSize) > end - at)
        return Scan::Unclear;
    if (std::memcmp(head, "SIZE", 4) == 0) {
        unsigned char xyz[12];
        if (contentSize < 12 || !readAt(in, at, xyz, 12)) return Scan::Unclear;
        found = {readI32(xyz), readI32(xyz + 4), readI32(xyz + 8)};
        if (found.x < 1 || found.y < 1 || found.z < 1) return Scan::Unclear;
        if (!fitsALayer(found)) return Scan::TooLarge;
    }
    at += uint64_t(contentSize);
    const uint64_t childrenEnd = at + uint64_t(childrenSize);
    while (at < childrenEnd) {
        const Scan child = scanVoxChunk(in, at, childrenEnd, depth + 1, found);
        if (child != Scan::Fits) return child;
    }
    return Scan::Fits;
}

// Whether the VOX file at path holds a model beyond a layer's limits, found
// from its chunk headers before the file is read whole: its voxels (64 MB
// for a 256^3 model) are then neither read nor held.
bool holdsModelTooLarge(const char* path, context_t::Size& found) {
    // Only a regular file is opened here: a named pipe would block the open.
    if (!isReadableRegularFile(path)) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff end = in ? std::streamoff(in.tellg()) : -1;
    unsigned char magic[4];
    if (end < 8 || !readAt(in, 0, magic, 4) || std::memcmp(magic, "VOX ", 4) != 0) return false;
    uint64_t at = 8;
    return scanVoxChunk(in, at, uint64_t(end), 0, found) == Scan::TooLarge;
}

bool report(LoadError result, LoadError* why) {
    if (why) *why = result;
    return result == LoadError::None;
}

}  // namespace

bool importVoxBytes(const std::vector<unsigned char>& bytes, Stage& stage, LoadError* why, int64_t allowed,
                    DocumentBudget::Shortfall* refused) {
    return report(importInto(bytes, stage, allowed, refused), why);
}

bool importVox(const char* path, Stage& stage, LoadError* why, int64_t allowed, DocumentBudget::Shortfall* refused) {
    context_t::Size model;
    if (holdsModelTooLarge(path, model)) return report(refuseModel(model, refused), why);
    std::vector<unsigned char> file;
    const LoadError read = readWholeFile(path, file, opensAVoxFile, refused ? &refused->needed : nullptr);
    if (read != LoadError::None) return report(read, why);
    return importVoxBytes(file, stage, why, allowed, refused);
}
