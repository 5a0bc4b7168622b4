// StagPickState.h - what lies under the cursor in stage mode.
//
// Two single-sample offscreen pictures of the stage are read back instead of
// intersecting geometry: a depth picture (ground and layouts) gives the
// distance of the nearest surface, an id picture the index of the layout seen
// there (layout i drawn in the colour of i, white for nothing). The pictures
// are redrawn only when the stage controller asks (renderPickBuffers); every
// other frame the cursor is read against the last ones (pickAtCursor), with
// the view they were drawn with; so is a press that comes before the frame
// after a pointer move, at its own position (pickAgainAt). A press of any button but the middle one
// copies the hover record into the press record (takePress, called by the
// view gesture, which turns a press into a drag once the surface point under
// the cursor has moved more than half the threshold in the scene).
//
// Camera space: eye at the origin, +X right, +Y down, +Z forward; cursors are
// in view pixels from the view's top-left corner, y down.
#pragma once

#include "app/GesturePicks.h"
#include "app/IdlePickRelease.h"
#include "app/ViewPose.h"
#include "zq/CamParam.h"
#include "zq/FrameBuffer.h"
#include "zq/Vec.h"

class Stage;

// One pick record. An all-zero record is an invalid one.
struct StagPick {
    bool valid = false;   // the depth under the cursor was valid
    int kind = 0;         // 2 with a valid depth, else 0
    int id = 0;           // layout index; -1 for the background or outside the view
    float cursor[2] = {0, 0};
    zq::Vec3 viewPoint = zq::Vec3(0, 0, 0);    // camera space; z is the linear depth
    zq::Vec3 groundPoint = zq::Vec3(0, 0, 0);  // the ray on the ground square, or zero
    zq::Vec3 worldPoint = zq::Vec3(0, 0, 0);   // viewPoint in world coordinates
};

class StagPickState : public GesturePicks {
public:
    static constexpr double kNear = 1, kFar = 10000;
    static constexpr double kGroundHalfWidth = 1500;

    StagPick hover;     // under the cursor, refilled every frame
    StagPick press;     // hover at the last press; zero after a release
    ViewPose view;      // the view of the last pick pass
    zq::FrameBuffer depthBuffer;
    zq::FrameBuffer idBuffer;

    // Sizes both pictures to the 3-D view, keeps the view, draws the depth pass
    // (ground and layouts) and the id pass (layouts on white).
    void renderPickBuffers(const Stage& stage, const ViewPose& current);
    // Frees both pictures (an idle window, where `idle` allows it) until
    // restoreBuffers draws them again with the view of their last pass: the
    // same pictures while the stage is the one they were drawn from.
    void releaseBuffers();
    void restoreBuffers(const Stage& stage);
    IdlePickRelease idle;  // whether an idle window may free them, and whether it did
    // Refills hover for a cursor in view pixels: one depth and one colour texel.
    void pickAtCursor(const float cursor[2]);
    // Whether the last frame read hover at the pointer (it does not while
    // the camera animates, nor under the Render tool); the view sets it.
    bool hoverFollowsPointer = false;
    void pickAgainAt(const float cursor[2]) override;
    // The press record: hover at a press of any button but the middle one,
    // cleared after the release.
    bool takePress(int button) override;
    void clearPress() override;
    double pressDistance() const override;
    bool hoverPoint(zq::Vec3* point) const override;

    // The pixel of a cursor (each coordinate rounded half away from zero);
    // false when it lies outside a picture of the given size.
    static bool cursorPixel(const float cursor[2], const int size[2], int pixel[2]);
    // The record for the texels read at a cursor (pure: no GL). size is the
    // pictures' size, depth the window depth in 0..1, id the layout index
    // (-1 none); press gives the ground height when it is valid.
    static StagPick makePick(const ViewPose& view, const int size[2], const float cursor[2], float depth, int id,
                             const StagPick& press);
    // The linear depth of a window depth between the near and far planes;
    // 0 when it is not strictly between them.
    static double linearDepth(float depth, bool perspective);
    // Where the view ray through the cursor meets the horizontal square of
    // half-width 1500 at height h, at a positive distance; false when it
    // does not.
    static bool groundPoint(const ViewPose& view, const zq::CamParam& cam, const float cursor[2], double h,
                            zq::Vec3* out);
};
