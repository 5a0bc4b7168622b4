/*
 * Edits a unit's current layer through one clamped single-voxel write. Box fills and extrusions
 * choose a colour for each target voxel, hand it to the mirrored write and gather the results, so
 * the caller learns whether anything changed. The colour is the unit's own index or comes from its
 * mix, whose table is rebuilt whenever a source is added. Neither edit opens an undo step or
 * rebuilds the mesh; that stays with the caller.
 */
#include "unit/VoxelEdit.h"

#include <algorithm>
#include <cmath>

#include "zq/Weld.h"

// The cast truncates toward zero, so the half is added on the side of the sign: 2.5 gives 3 and
// -2.5 gives -3.
int roundHalfAway(double x) { return x > 0 ? int(x + 0.5) : int(x - 0.5); }

bool writeVoxel(Model& model, int x, int y, int z, signed char state, short colour) {
    x = std::clamp(x, 0, model.size[0] - 1);
    y = std::clamp(y, 0, model.size[1] - 1);
    z = std::clamp(z, 0, model.size[2] - 1);
    const int i = model.index(x, y, z);
    if (state == 0) return recolourVoxel(model, i, colour);
    signed char& s = model.state.data[i];
    short& c = model.color.data[i];
    if (s == state && c == colour) return false;
    s = state;
    c = std::max<short>(colour, 0);
    return true;
}

bool setVoxelMirrored(Model& model, int x, int y, int z, signed char state, short colour, int mirror) {
    bool changed = writeVoxel(model, x, y, z, state, colour);
    if (mirror < 1) return changed;
    // In a layer 10 wide, x = 2 maps to 7. The middle of an odd width maps to itself and is
    // written again with the same values.
    const int mx = model.size[0] - 1 - x, my = model.size[1] - 1 - y, mz = model.size[2] - 1 - z;
    const bool X = mirror & 1, Y = mirror & 2, Z = mirror & 4;
    // Every image of the flag combination once, in the order x, then y, then z.
    for (int k = 1; k < 8; ++k) {
        if (((k & 1) && !X) || ((k & 2) && !Y) || ((k & 4) && !Z)) continue;
        changed |= writeVoxel(model, (k & 1) ? mx : x, (k & 2) ? my : y, (k & 4) ? mz : z, state, colour);
    }
    return changed;
}

bool fillBox(Unit& unit, const IntBox& box, signed char state, int erase, int mirror) {
    Model& m = *unit.layers.data[unit.layerIndex];
    int lo[3], hi[3];
    clipBoxToGrid(box, m.size, lo, hi);
    bool changed = false;
    for (int z = lo[2]; z < hi[2]; ++z)
        for (int y = lo[1]; y < hi[1]; ++y)
            for (int x = lo[0]; x < hi[0]; ++x) {
                // Looked up at the unmirrored position, so mirror images repeat this voxel's mix
                // colour instead of the pattern at their own place.
                const short colour = erase == 1 ? short(-1) : paintColorAt(unit, x, y, z);
                changed |= setVoxelMirrored(m, x, y, z, state, colour, mirror);
            }
    return changed;
}

void clipBoxToGrid(const IntBox& b, const int size[3], int lo[3], int hi[3]) {
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(b[a], 0);
        // Added in 64 bits, so a far position plus a large size cannot overflow before the grid
        // limit cuts it.
        hi[a] = int(std::min<long long>(size[a], (long long)b[a] + b[3 + a]));
    }
}

bool boxEmpty(const IntBox& b) { return (long long)b[3] * b[4] * b[5] < 1; }

IntBox boxUnion(const IntBox& a, const IntBox& b) {
    if (boxEmpty(a)) return b;
    if (boxEmpty(b)) return a;
    IntBox r;
    for (int k = 0; k < 3; ++k) {
        r[k] = std::min(a[k], b[k]);
        r[3 + k] = std::max(0, std::max(a[k] + a[3 + k], b[k] + b[3 + k]) - r[k]);
    }
    return r;
}

int dominantAxis(const zq::Vec3& v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (az > ax && az > ay) return 2;
    return ax < ay ? 1 : 0;
}

short colorAt(const Unit::ColorMix& mix, int x, int y, int z) {
    const int n = mix.sources.count();
    if (n == 0) return -1;
    if (mix.mode == 0) return mix.sources.data[(x + y + z) % n];
    if (mix.mode == 1) {
        // Voxel (9, 2, 17) reads entry 1 * 64 + 2 * 8 + 1 = 81.
        const int i = (z % 8) * 64 + (y % 8) * 8 + (x % 8);
        return i < mix.table.count() ? mix.table.data[i] : short(-1);
    }
    return -1;
}

void addSource(Unit::ColorMix& mix, short index) {
    while (mix.sources.count() >= 6) mix.sources.erase(0);
    mix.sources.append(&index, 1);
    const int n = mix.sources.count();
    zq::Mem1<short> table(512);
    // Dealing the sources in turn keeps their shares within one entry of each other: of six, two
    // get 86 and four get 85. The shuffle moves entries without changing these counts.
    for (int j = 0; j < 512; ++j) table.data[j] = mix.sources.data[j % n];
    mix.table = zq::gather(table, zq::randPerm(512, 0));
}

void clearMix(Unit::ColorMix& mix) {
    mix.sources.clear();
    mix.table.clear();
}

zq::Mem1<std::shared_ptr<Model>> layersForDrawing(const Unit& unit, const zq::Mem1<bool>& flags) {
    zq::Mem1<std::shared_ptr<Model>> list = unit.visibleLayers(flags);
    const int i = unit.layerIndex;
    if (i >= 0 && i < list.count() && unit.isLayerVisible(i)) list.data[i] = unit.currentModel();
    return list;
}

void updateColors(Unit& unit) {
    for (int i = 0; i < unit.layerCount(); ++i) unit.layers.data[i]->recolorFromGrid(unit);
}

bool extrudeCells(Unit& unit, const zq::Mem1<zq::Vec3>& region, const zq::Vec3& height, signed char state,
                  bool copyColour, int mirror) {
    // A length of 2.6 gives 3 steps and one below 0.5 gives none, which also keeps a zero height
    // from unitVec.
    const int n = roundHalfAway(zq::normVec(height));
    if (n == 0 || region.count() == 0) return false;
    const zq::Vec3 d = zq::unitVec(height);
    Model& m = *unit.layers.data[unit.layerIndex];
    bool changed = false;
    for (int r = 0; r < region.count(); ++r) {
        const zq::Vec3 p = region.data[r];
        signed char srcState = state;
        short srcColour = -1;
        const int px = roundHalfAway(p.x), py = roundHalfAway(p.y), pz = roundHalfAway(p.z);
        if (state == 127 && m.isInside(px, py, pz)) {
            const int i = m.index(px, py, pz);
            srcState = m.state.data[i];
            srcColour = m.color.data[i];
        }
        for (int k = 0; k < n; ++k) {
            // With n = 3 along +z from z = 4, an extrusion writes 5, 6 and 7, a carve 4, 5 and 6.
            const double step = state == 127 ? k + 1 : k;
            const int tx = roundHalfAway(p.x + step * d.x), ty = roundHalfAway(p.y + step * d.y),
                      tz = roundHalfAway(p.z + step * d.z);
            // Skipped here because writeVoxel would clamp the position and smear the column onto
            // the border.
            if (!m.isInside(tx, ty, tz)) continue;
            const short colour = copyColour ? srcColour : paintColorAt(unit, tx, ty, tz);
            changed |= setVoxelMirrored(m, tx, ty, tz, srcState, colour, mirror);
        }
    }
    return changed;
}
