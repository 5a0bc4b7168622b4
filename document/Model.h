// Model.h - one voxel layer of a unit.
//
// A box-shaped grid in which every voxel has a signed state (-127 empty, 127
// filled; solid at 1 and above) and a 16-bit palette index (-1 none), plus
// 512 used-colour flags, a name, its placement in the unit and its display
// mesh. Layers live behind std::shared_ptr and are shared between units and
// undo snapshots; a tool copies the grids of the one layer it changes
// (Unit::detachLayer) and the copy keeps sharing the display mesh, which
// updateMesh rebuilds in place.
//
// Grids are x fastest: voxel (x, y, z) has the linear index x + sx*y + sx*sy*z.
//
// The mesher (LayerMesher.h) builds the display mesh; a rebuild redoes only
// the slices that changed since the last one (MeshSource.h), and the lists
// do not depend on the thread count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "document/VertexData.h"
#include "zq/Mat.h"
#include "zq/Mem.h"
#include "zq/Transform.h"

class Unit;

class Model {
public:
    int size[3];                       // first field: clear() accepts a Model as its size
    float gridScale;
    zq::Mem3<signed char> state;       // -127 empty, 127 filled; solid at >= 1
    zq::Mem3<short> color;             // palette index, -1 none
    zq::Mem3<unsigned char> aux;       // empty unless resize() is asked for it
    zq::Mem1<bool> usedColors;         // 512 flags, one per palette index 0..511
    std::string name;
    zq::Transform transform;
    std::shared_ptr<VertexData> mesh;
    // The faces the mesher made of these grids when it last meshed them (or
    // of the grids they were copied from); -1 before. The mesh itself may be
    // shared with a later copy of the layer and show that copy's grids.
    int64_t meshedFaces = -1;

    static constexpr int kUsedColors = 512;

    Model();
    // A copy of src's grids, used-colour flags, name and transform that shares
    // the given display mesh (the copy on write of Unit::detachLayer).
    Model(const Model& src, std::shared_ptr<VertexData> sharedMesh);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    void resize(const int* size, double scale, bool withAux);
    // Resizes to size (48^3 when null), every voxel empty with colour -1.
    void clear(const int* size = nullptr);
    void copyGrids(const Model& src);
    void copyFrom(const Model& src);
    bool isInside(double x, double y, double z) const;
    // Grid coordinates to the unit's space: pose * scale * centring.
    zq::Mat getMat() const;
    // Pose * scale, without the centring.
    zq::Mat getPoseMat() const;

    int voxelCount() const { return size[0] * size[1] * size[2]; }
    int index(int x, int y, int z) const { return x + size[0] * (y + size[1] * z); }

    // Rebuilds the shared mesh and the used-colour flags, then uploads the
    // mesh when GL is ready.
    void updateMesh(const zq::Mem1<zq::Material>& palette);
    void updateMesh(const Unit& unit);
    // Mesh computation alone (no GL): lists, edges, shading, used colours.
    void buildMesh(const zq::Mem1<zq::Material>& palette);
    // After painting only: re-reads each triangle's colour from the grid.
    void recolorFromGrid(const zq::Mem1<zq::Material>& palette);
    void recolorFromGrid(const Unit& unit);
};

// The packed colour of a palette index: white for a negative index or one past
// the palette's end, else each float clamped to 0..1 (NaN as 0), * 255 + 0.5.
zq::Col4 paletteColor(const zq::Mem1<zq::Material>& palette, int index);
