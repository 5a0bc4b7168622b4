// UnitPickState.h - which voxel lies under the mouse in unit mode.
//
// Two single-sampled depth buffers are rendered from the current view on
// request (renderPickBuffers): the far inner walls of the current layer's
// grid box and the voxels of the drawn layers. Every frame pickAtCursor reads
// the depth under the cursor (six pixels at most), unprojects it into the
// current layer's voxel space and searches the 125 cells around that point
// for the voxel hit, the empty cell in front of the hit face and the colour
// under the cursor: the hover record. A press that comes before the frame
// after a pointer move reads them again at its own position (pickAgainAt). A left or right press copies it into
// the press record (takePress, called by the view gesture, which decides
// from the two records whether the press has become a drag); strokeCells /
// lineCells give the brush cells of a stroke.
//
// The depth reads go through PickDepths, so the search runs on synthetic
// depth buffers as well (tests).
#pragma once

#include <functional>
#include <memory>

#include "app/GesturePicks.h"
#include "app/IdlePickRelease.h"
#include "app/ViewPose.h"
#include "document/Model.h"
#include "unit/VoxelEdit.h"
#include "zq/FrameBuffer.h"
#include "zq/Mem.h"
#include "zq/Vec.h"

// One pick result; zero-filled means "nothing".
struct UnitPick {
    unsigned char valid = 0;
    int kind = 0;  // 0 nothing, 1 a voxel, 2 the far walls of the current layer's box
    float cursor[2] = {0, 0};
    zq::Vec3 viewPoint = zq::Vec3(0, 0, 0);  // camera space
    zq::Vec3 point = zq::Vec3(0, 0, 0);      // the current layer's voxel space
    zq::Vec3 normal = zq::Vec3(0, 0, 0);     // out of the hit voxel
    zq::Vec3 hitCell = zq::Vec3(0, 0, 0);
    zq::Vec3 emptyCell = zq::Vec3(0, 0, 0);  // in front of the hit face
    int colour = -1;                         // palette index 0..127 under the cursor, else -1
};

// Linear depths at view pixels (y down), 0 for none.
struct PickDepths {
    int width = 0, height = 0;
    std::function<double(int x, int y)> wall, voxel;
};

// The linear depth at view pixel (x, y) of a buffer's plain framebuffer; 0
// for an empty buffer and for depths outside near .. far.
double readPickDepth(zq::FrameBuffer& buffer, int x, int y, bool perspective, double zNear, double zFar);
// The linear depth of a depth-buffer value.
double linearPickDepth(double d, bool perspective, double zNear, double zFar);
// The unit axis vector of v's largest component (z only when strictly
// largest, y over x only when strictly larger), with its sign; zero stays zero.
zq::Vec3 dominantAxisVector(const zq::Vec3& v);

struct UnitPickState : GesturePicks {
    UnitPick hover;
    UnitPick press;
    ViewPose view;                                  // the view of the last pick render
    std::shared_ptr<Model> layer;                   // the current layer then
    zq::Mem1<std::shared_ptr<Model>> layers;        // the layers drawn then, null where not
    zq::FrameBuffer frameDepth;
    zq::FrameBuffer voxelDepth;

    // Renders both depth buffers at the view rectangle's size.
    void renderPickBuffers(const ViewPose& view, const std::shared_ptr<Model>& layer,
                           const zq::Mem1<std::shared_ptr<Model>>& layers);
    // Frees both depth buffers (an idle window, where `idle` allows it)
    // until restoreBuffers renders them again from the view and layers of
    // their last render, the same pictures when those layers are unchanged.
    void releaseBuffers();
    void restoreBuffers();
    // Frees both depth buffers and lets go of the layers of their last
    // render; the next renderPickBuffers draws them anew.
    void letGo();
    IdlePickRelease idle;  // whether an idle window may free them, and whether it did
    // Fills hover from the pick buffers at the cursor (view pixels).
    void pickAtCursor(const float cursor[2]);
    // Whether the last frame read hover at the pointer (it does not while
    // the camera animates, nor under the Render tool); the view sets it.
    bool hoverFollowsPointer = false;
    void pickAgainAt(const float cursor[2]) override;
    // The same from given depths.
    void pickWithDepths(const float cursor[2], const PickDepths& depths);
    // The press record: hover at a left or right press, cleared after the release.
    bool takePress(int button) override;
    void clearPress() override;
    double pressDistance() const override;
    bool hoverPoint(zq::Vec3* point) const override;
    // The brush cell of hover (which 0) or press: hit or empty cell, rounded,
    // clamped into the current layer, divided by the brush size.
    zq::Vec3 cellAt(int which, bool hitSide, int brush) const;
    // The brush cells from the press cell to the hover cell, one step along
    // the dominant axis at a time.
    zq::Mem1<zq::Vec3> strokeCells(bool hitSide, int brush) const;
    // The voxel box that holds the brush cubes of strokeCells; zero when none.
    IntBox lineCells(bool hitSide, int brush) const;
    // Of the cells around p (both neighbours where p sits halfway), the one nearest to previous.
    static zq::Vec3 nearCells(const zq::Vec3& previous, const zq::Vec3& p);
};
