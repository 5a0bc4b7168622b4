/*
 * Merges the layers of a unit into one colour grid and one occupancy grid, hollows the result,
 * then reads it out twice: as an image and a mark grid per Y layer, and as legend totals. The
 * order matters, since hollowing needs the occupancy of all layers, and both the slice range and
 * the totals come from the hollowed colours. After hollowing, a colour cell holds a palette index,
 * -1 for nothing to draw or -2 for a plain block.
 */
#include "export/BlueprintSlice.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "document/Unit.h"

namespace {

// Same value as a cell without colour, so the later loops skip an enclosed voxel just like an
// empty one.
constexpr int kEnclosed = -1;
constexpr int kCovered = -2;

struct Rect {
    int x, y, w, h;

    // Widens the rectangle to take in cell (cx, cz). With x = 8 and w = 16, cx = 30 gives x0 = 8,
    // x1 = 31 and w = 23.
    void grow(int cx, int cz) {
        const int x0 = std::min(x, cx), x1 = std::max(x + w, cx + 1);
        const int y0 = std::min(y, cz), y1 = std::max(y + h, cz + 1);
        x = x0;
        w = x1 - x0;
        y = y0;
        h = y1 - y0;
    }
};

// Grids of the current layer's extents, x fastest.
struct Grid {
    int sx, sy, sz;
    std::vector<int> cells;

    Grid(const int size[3], int value) : sx(size[0]), sy(size[1]), sz(size[2]), cells(size_t(sx) * sy * sz, value) {}
    int& at(int x, int y, int z) { return cells[size_t(x) + size_t(sx) * (size_t(y) + size_t(sy) * size_t(z))]; }
    // Coordinates clamped into the grid.
    int clamped(int x, int y, int z) {
        return at(std::clamp(x, 0, sx - 1), std::clamp(y, 0, sy - 1), std::clamp(z, 0, sz - 1));
    }
};

// The inner box of an axis of extent s: cells lo .. hi - 1.
void innerBox(int s, int& lo, int& hi) {
    // An extent of 1 keeps its single cell (lo 0, hi 1), 2 gives an empty range (lo 1, hi 1) and
    // 16 gives cells 1 to 14, so a grid two cells thick is never hollowed.
    lo = std::min(s / 2, 1);
    hi = lo + (s - 2 * lo);
}

// Enclosed (1), covered (2) or on the surface (0), from the occupancy.
int classify(Grid& occupied, int x, int y, int z) {
    bool faces = true, all = true;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (!dx && !dy && !dz) continue;
                // Clamping takes effect only on an axis of extent 1, where both neighbours fall
                // back on the cell itself and count as solid.
                const bool on = occupied.clamped(x + dx, y + dy, z + dz) == 1;
                all = all && on;
                if (std::abs(dx) + std::abs(dy) + std::abs(dz) == 1) faces = faces && on;
            }
    return all ? 1 : faces ? 2 : 0;
}

zq::Col3 rgbOf(const Unit& unit, int index) {
    const zq::Col4 c = unit.paletteRGBA(index);
    return {c.r, c.g, c.b};
}

}  // namespace

bool sliceBlueprintLayers(zq::Mem1<zq::Mem2<zq::Col3>>& sliceImages, zq::Mem1<zq::Mem2<int>>& markImages,
                          zq::Mem1<zq::Col3>& legendColours, zq::Mem1<int>& legendCounts, const Unit& unit) {
    const zq::Mem1<std::shared_ptr<Model>> layers = unit.layerList();
    const int* size = unit.currentLayer()->size;
    const int sx = size[0], sy = size[1], sz = size[2];
    const int N = unit.palette.count();
    Grid colour(size, -1), occupied(size, -1), kind(size, 0);
    Rect rect = {sx / 2 - 8, sz / 2 - 8, 16, 16};

    for (int k = 0; k < layers.count(); ++k) {
        const Model& m = *layers.data[k];
        // Positions outside this layer's own grid are empty in it.
        const int ex = std::min(sx, m.size[0]), ey = std::min(sy, m.size[1]), ez = std::min(sz, m.size[2]);
        for (int z = 0; z < ez; ++z)
            for (int y = 0; y < ey; ++y)
                for (int x = 0; x < ex; ++x) {
                    const int i = m.index(x, y, z);
                    if (m.state.data[i] < 1) continue;
                    const int c = m.color.data[i];
                    int& shown = colour.at(x, y, z);
                    // A colour outside the palette leaves the cell open for a later layer, yet the
                    // voxel is still marked solid below and can hide its neighbours.
                    if (shown < 0) shown = c >= 0 && c < N ? c : -1;
                    occupied.at(x, y, z) = 1;
                    rect.grow(x, z);
                }
    }

    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) innerBox(size[a], lo[a], hi[a]);
    for (int z = lo[2]; z < hi[2]; ++z)
        for (int y = lo[1]; y < hi[1]; ++y)
            for (int x = lo[0]; x < hi[0]; ++x)
                if (colour.at(x, y, z) >= 0) kind.at(x, y, z) = classify(occupied, x, y, z);
    for (size_t i = 0; i < colour.cells.size(); ++i) {
        if (kind.cells[i] == 1) colour.cells[i] = kEnclosed;
        if (kind.cells[i] == 2) colour.cells[i] = kCovered;
    }

    int first = -1, last = -1;
    for (int y = 0; y < sy; ++y) {
        bool shows = false;
        for (int z = 0; z < sz && !shows; ++z)
            for (int x = 0; x < sx && !shows; ++x) shows = colour.at(x, y, z) != -1;
        if (!shows) continue;
        if (first < 0) first = y;
        last = y;
    }
    // With nothing to show, one slice is still made; writeBlueprintSvg reads the first image's
    // size without checking the count.
    if (first < 0) first = last = sy - 1;

    sliceImages.resize(0, nullptr);
    markImages.resize(0, nullptr);
    for (int y = first; y <= last; ++y) {
        zq::Mem2<zq::Col3> image(rect.w, rect.h);
        image.fill({255, 255, 255});
        zq::Mem2<int> marks(rect.w, rect.h);
        marks.fill(-1);
        for (int z = 0; z < sz; ++z)
            for (int x = 0; x < sx; ++x) {
                const int v = colour.at(x, y, z);
                if (v == -1) continue;
                // Stays inside the image because rect was grown over each solid voxel, and only
                // those have a v other than -1. In a grid 10 wide rect.x is -3, so x = 0 lands in
                // column 3.
                const int cell = (x - rect.x) + rect.w * (z - rect.y);
                marks.data[cell] = v;
                if (v >= 0) image.data[cell] = rgbOf(unit, v);
            }
        sliceImages.append(&image, 1);
        markImages.append(&marks, 1);
    }

    // The extra slot, at index N, totals the plain blocks.
    std::vector<int> counts(size_t(N) + 1, 0);
    for (int v : colour.cells) {
        if (v >= 0) ++counts[size_t(v)];
        if (v == kCovered) ++counts[size_t(N)];
    }
    legendColours.resize(0, nullptr);
    legendCounts.resize(0, nullptr);
    for (int m = 0; m < N; ++m) {
        if (!counts[size_t(m)]) continue;
        const zq::Col3 c = rgbOf(unit, m);
        int i = 0;
        // Palette entries of equal RGB share one legend line: two such entries with 5 and 2 blocks
        // give a single count of 7.
        while (i < legendColours.count() && !(legendColours.data[i].r == c.r && legendColours.data[i].g == c.g &&
                                              legendColours.data[i].b == c.b))
            ++i;
        if (i < legendColours.count()) {
            legendCounts.data[i] += counts[size_t(m)];
        } else {
            legendColours.append(&c, 1);
            legendCounts.append(&counts[size_t(m)], 1);
        }
    }
    // Appended without searching for an equal colour, so plain blocks stay apart from a white
    // palette entry.
    if (counts[size_t(N)] > 0) {
        const zq::Col3 white = {255, 255, 255};
        legendColours.append(&white, 1);
        legendCounts.append(&counts[size_t(N)], 1);
    }
    return true;
}

// Agrees with the legend because a layer holding a plain block counts as showing and so lies
// within the sliced range.
bool hasPlainBlocks(const zq::Mem1<zq::Mem2<int>>& markImages) {
    for (int s = 0; s < markImages.count(); ++s) {
        const zq::Mem2<int>& marks = markImages.data[s];
        for (int i = 0; i < marks.count(); ++i)
            if (marks.data[i] == kCovered) return true;
    }
    return false;
}
