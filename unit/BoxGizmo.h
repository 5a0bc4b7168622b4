// BoxGizmo.h - an integer voxel box of the current layer moved along one of
// the layer's axes by dragging one of its three arrow handles in the view.
//
// The primitive and select tools keep one each. A press begins the gizmo on
// the tool's box with the camera and the layer-to-camera matrix of that
// moment and picks the arrow under the cursor; every frame of the drag,
// dragBox measures the cursor's movement from the press along the picked
// arrow's screen image and moves `box` by whole voxels along that axis, so
// rounding never accumulates. The arrows are those drawMoveGizmoRegion draws:
// from the box centre along +X, +Y and +Z, 1.5 x clamp(sum of sizes / 6, 2,
// 12) voxels long, kept between 60 and 160 view pixels.
//
//   gizmo.begin(cam, layerToCamera, box, 1.0);
//   if (gizmo.pick(cursor) >= 0) ... every frame: gizmo.dragBox(cursor); box = gizmo.box;
#pragma once

#include "app/ViewPose.h"
#include "document/Model.h"
#include "unit/VoxelEdit.h"
#include "zq/CamParam.h"
#include "zq/Mat.h"
#include "zq/Vec.h"

struct BoxGizmo {
    int active = 0;  // 1 while a handle is held
    float startCursor[2] = {0, 0};
    IntBox startBox = {};
    IntBox box = {};
    zq::CamParam cam = {};
    zq::Mat view;  // layer voxel coordinates to camera coordinates
    double scale = 1.0;
    int handle = -1;  // 0 X, 1 Y, 2 Z; -1 none

    void begin(const zq::CamParam& camera, const zq::Mat& matrix, const IntBox& b, double gain);
    // begin with the view's intrinsics and the view pose times the layer's matrix.
    void beginOnLayer(const ViewPose& v, const Model& layer, const IntBox& b);
    // The arrow of startBox under the cursor (within 8 pixels, the lowest axis
    // on ties), also kept in `handle`; -1 when none.
    int pick(const float cursor[2]);
    void dragBox(const float cursor[2]);
    // The origin and the end of an arrow for the pixel unit u (layer length
    // drawn two pixels long at the box centre).
    static zq::Line3 handleEnds(const IntBox& b, int axis, int sign, double u);
    void clear() {
        active = 0;
        handle = -1;
    }
};

// The box of the voxel nearest to p (rounded half away from zero), size 1.
IntBox roundToCell(const zq::Vec3& p);
// Keeps at least one voxel of the box in a layer of the given size: a size
// beyond the layer becomes the layer's (the box shrinks about its centre), a
// size below 1 becomes 1; then the position is clamped to 1 - size .. L - 1.
void keepBoxInLayer(IntBox& b, const int size[3]);
