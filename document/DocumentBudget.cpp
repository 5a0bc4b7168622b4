// DocumentBudget.cpp - the memory limit of a document and the estimates.
#include "document/DocumentBudget.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "document/Stage.h"

namespace {

std::atomic<int64_t> chosenLimit{0};

// Positions in a row of n states that differ from the row b (or from an
// empty row when b is null).
int64_t differences(const signed char* a, const signed char* b, int n) {
    int64_t d = 0;
    if (b) {
        for (int i = 0; i < n; ++i) d += a[i] != b[i];
    } else {
        for (int i = 0; i < n; ++i) d += a[i] != -127;
    }
    return d;
}

// Faces of a layer: as the mesher last made them of its grids, else
// counted or bounded from the grids.
int64_t layerFaces(const Model& m, bool exact) {
    if (m.meshedFaces >= 0) return m.meshedFaces;
    return exact ? DocumentBudget::countFaces(m) : 6 * DocumentBudget::countSolid(m);
}

// Every layer counts where it stands, also a layer that a clone shares with
// another (a file holds both). The merged model counts whatever layers are
// shown, so that showing or hiding one never changes the estimate: grids of
// its own, and the faces of every layer (the union of shown layers of one
// size has no more), unless the unit's one layer is the merged model by
// itself (while that layer is hidden, an empty grid, which is left out).
int64_t estimate(const std::vector<const Unit*>& units, int layouts, bool exact) {
    DocumentBudget b(0);
    int64_t largest = 0;
    for (const Unit* unit : units) {
        const Unit& u = *unit;
        b.addUnit();
        b.add(int64_t(u.palette.count()) * int64_t(sizeof(zq::Material)));
        int64_t allFaces = 0;
        for (int k = 0; k < u.layers.count(); ++k) {
            const Model& m = *u.layers.data[k];
            const int64_t faces = layerFaces(m, exact);
            allFaces += faces;
            largest = std::max<int64_t>(largest, m.voxelCount());
            b.addLayer(m.size);
            b.addMeshFaces(faces);
        }
        if (u.layers.count() > 1 || (u.layers.count() == 1 && !u.mergesAsItself(0))) {
            b.addLayer(u.layers.data[0]->size);
            b.addMeshFaces(allFaces);
        }
        b.add(int64_t(const_cast<Skeleton&>(u.skeleton).bones().count()) * DocumentBudget::kBoneBytes);
    }
    b.add(int64_t(layouts) * DocumentBudget::kLayoutBytes);
    // The mesher keeps a padded copy and a flag byte per cell of the largest layer.
    b.add(2 * largest);
    return b.used();
}

// The bound first, counted faces only when the bound does not fit.
int64_t bytesOf(const std::vector<const Unit*>& units, int layouts, int64_t allowed) {
    const int64_t bound = estimate(units, layouts, false);
    return bound <= allowed ? bound : estimate(units, layouts, true);
}

std::vector<const Unit*> unitsOf(const Stage& stage) {
    std::vector<const Unit*> units;
    units.reserve(size_t(stage.units.count()));
    for (int i = 0; i < stage.units.count(); ++i) units.push_back(stage.units.data[i].get());
    return units;
}

}  // namespace

int64_t DocumentBudget::machineLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return int64_t(1) << 30;
    return int64_t(pages) * int64_t(page) / 4;
}

int64_t DocumentBudget::limit() {
    const int64_t chosen = chosenLimit.load();
    return chosen > 0 ? chosen : machineLimit();
}

void DocumentBudget::setLimit(int64_t bytes) { chosenLimit.store(bytes > 0 ? bytes : 0); }

void DocumentBudget::addLayer(const int size[3]) {
    add(kLayerBytes + kGridBytesPerVoxel * int64_t(size[0]) * int64_t(size[1]) * int64_t(size[2]));
}

int64_t DocumentBudget::stageBytes(const Stage& stage, int64_t allowed) {
    return bytesOf(unitsOf(stage), stage.layouts.count(), allowed);
}

int64_t DocumentBudget::editedBytes(const Stage& stage, const Unit* edited, int64_t allowed) {
    std::vector<const Unit*> units = unitsOf(stage);
    const int current = stage.unitIndex;
    if (edited && current >= 0 && current < int(units.size())) units[size_t(current)] = edited;
    return bytesOf(units, stage.layouts.count(), allowed);
}

int64_t DocumentBudget::addedLayerBytes(const Unit& unit, int cloneOf) {
    const int count = unit.layers.count();
    DocumentBudget b(0);
    if (cloneOf >= 0 && cloneOf < count) {
        const Model& m = *unit.layers.data[cloneOf];
        const int64_t faces = layerFaces(m, true);
        b.addLayer(m.size);
        b.addMeshFaces(2 * faces);
    } else {
        static const int kNewLayer[3] = {48, 48, 48};
        const bool current = unit.layerIndex >= 0 && unit.layerIndex < count;
        b.addLayer(current ? unit.layers.data[unit.layerIndex]->size : kNewLayer);
    }
    return b.used();
}

int64_t DocumentBudget::resizedLayersBytes(const Unit& unit, const int size[3]) {
    const int count = unit.layers.count();
    const int64_t newGrid = kGridBytesPerVoxel * int64_t(size[0]) * int64_t(size[1]) * int64_t(size[2]);
    int64_t added = 0, allFaces = 0;
    for (int k = 0; k < count; ++k) {
        const Model& m = *unit.layers.data[k];
        const int64_t faces = layerFaces(m, false);
        allFaces += faces;
        added += newGrid - kGridBytesPerVoxel * int64_t(m.voxelCount()) - faces * (kFaceBytes + kLinesPerFaceBytes);
    }
    if (count > 1 || (count == 1 && !unit.mergesAsItself(0)))
        added += newGrid - kGridBytesPerVoxel * int64_t(unit.layers.data[0]->voxelCount()) -
                 allFaces * (kFaceBytes + kLinesPerFaceBytes);
    return added;
}

int64_t DocumentBudget::addedCopyBytes(const Unit& unit) {
    // The mesher's copy of the largest layer is counted once per document.
    int64_t largest = 0;
    for (int k = 0; k < unit.layers.count(); ++k)
        largest = std::max<int64_t>(largest, unit.layers.data[k]->voxelCount());
    return estimate({&unit}, 0, true) - 2 * largest;
}

int64_t DocumentBudget::addedUnitBytes() {
    static const int kNewLayer[3] = {48, 48, 48};
    DocumentBudget b(0);
    b.addUnit();
    b.add(int64_t(initPalette().count()) * int64_t(sizeof(zq::Material)));
    b.addLayer(kNewLayer);
    return b.used();
}

int64_t DocumentBudget::countSolid(const Model& m) {
    const int n = m.state.count();
    const signed char* s = m.state.data;
    int64_t solid = 0;
    for (int i = 0; i < n; ++i) solid += s[i] >= 1;
    return solid;
}

int64_t DocumentBudget::countFaces(const Model& m) {
    const int sx = m.size[0], sy = m.size[1], sz = m.size[2];
    if (m.state.count() < sx * sy * sz || sx < 1 || sy < 1 || sz < 1) return 0;
    const signed char* s = m.state.data;
    const int64_t slice = int64_t(sx) * sy;
    int64_t faces = 0;
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y) {
            const signed char* row = s + z * slice + int64_t(y) * sx;
            // Along x, the borders included.
            faces += (row[0] != -127) + (row[sx - 1] != -127);
            faces += differences(row + 1, row, sx - 1);
            // Along y and z, against the row before (empty before the first).
            faces += differences(row, y > 0 ? row - sx : nullptr, sx);
            faces += differences(row, z > 0 ? row - slice : nullptr, sx);
            if (y == sy - 1) faces += differences(row, nullptr, sx);
            if (z == sz - 1) faces += differences(row, nullptr, sx);
        }
    return faces;
}
