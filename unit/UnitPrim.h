// UnitPrim.h - the primitive tool (UnitToolId::Prim): a solid cube, ellipsoid
// ("sphere") or elliptic cylinder filling an integer box of the current
// layer is added, or with "inverse" cut out.
//
// The shape is previewed live in the floating layer (a copy of the current
// layer with the shape written in) until it is confirmed as one undo step
// ("ok", Enter, a left click beside the handles, leaving the tool, or
// whatever acts on the whole document: saving, a mode switch, a layer-row
// click), after which the preview is gone, or dropped ("cancel", a right
// click, Ctrl+Z whatever the layer panel shows, a change of the current
// layer). The preview is written again whenever the current layer changed
// under it (redo), and with the mirror flags in the frame they change. A
// left click places a box of the default size in the plane through the
// layer centre under the cursor; its arrow handles move
// it, the wheel grows or shrinks it by one voxel on every side, and the
// settings panel edits shape, cylinder axis, centre, half size and
// "inverse". The preview is rebuilt only when the parameters change, on a
// click or wheel notch, or on a palette or display-option change.
#pragma once

#include <array>

#include "unit/BoxGizmo.h"
#include "unit/UnitUtil.h"

struct PrimParams {
    bool inverse = false;
    int shape = 1;  // 0 cube, 1 sphere, 2 cylinder
    int axis = 1;   // the cylinder's axis
    IntBox box = {};
    bool operator==(const PrimParams&) const = default;
};

class UnitPrim : public UnitUtil, public virtual CoreIF {
public:
    // What the tool keeps between events; resetRecord puts it back as at start-up.
    struct Record {
        int defaultHalf = 8;
        PrimParams params;
        PrimParams lastParams;  // as last written into the preview
        BoxGizmo gizmo;
        bool boxPlaced = false;  // the preview's box was placed by a click

        void reset() { *this = Record(); }
    };
    static Record record;

    void resetRecord() override { record.reset(); }
    void enter() override;
    void leave() override;
    void reset() override;
    void drawPanel() override;
    void drawView() override;
    void onKey(const ToolEvent& e) override;
    // An undo drops the preview.
    void onHistoryKey(int n) override;
    void onMouseButton(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;
    void commit() override;

    static void dropPreview();
    // Puts the preview into the layer as one undo step and ends it; nothing
    // without a preview. A step the budget refuses leaves the preview as it was.
    static void confirmPreview();
    static void startBox(const std::array<float, 2>& cursor);
    static void updatePreview(bool force);
    static void drawSettings();
    // Writes the shape into target (the preview) through the mirrored writer:
    // state 127 with the current colour (or the mix, anchored to the box),
    // -127 erases; with `noColour` the colour is -1. Returns whether anything changed.
    static bool voxelize(Model& target, const Unit& unit, const PrimParams& p, signed char state, bool noColour,
                         int mirror);

    // min(8, size / 6 on every axis), at least 2.
    static int defaultHalfFor(const int size[3]);
    // A box of half edge h centred on the voxel nearest to the layer-centred
    // point c, kept whole inside the layer.
    static IntBox placeBox(const zq::Vec3& c, const int size[3], int h);
    // One wheel notch: every axis grows (up) or shrinks (down) by one voxel on
    // both sides; shrinking stops at size 1.
    static void wheelBox(IntBox& box, double dy);
    // The box's position and size along an axis of layer size L from the
    // panel's fields: the centre's offset from the layer centre and the half
    // edge (at least 1). A typed number past the layer is taken as the
    // layer's own extent, which the box is kept within anyway
    // (keepBoxInLayer): the box follows, and no sum overflows.
    static void boxFromFields(int L, int offset, int half, int& pos, int& size);
};
