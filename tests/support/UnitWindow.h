// UnitWindow.h - unit mode in the real main window (EditorWindow.h), with the
// geometry its tool tests share: window points of the view, of voxels and of
// the box gizmo's arrows, drags made a frame at a time, voxel counts and a
// fingerprint of the edited unit's voxels.
//
//   class MyTest : public support::UnitWindowTest {};
//   TEST_F(MyTest, X) { freshDocument(); useTool(UnitToolId::Block); moveTo(kCentreX, kCentreY); click(0); }
#pragma once

#include <array>
#include <cstdint>

#include "app/ToolRegistry.h"
#include "support/EditorWindow.h"
#include "unit/VoxelEdit.h"
#include "zq/Vec.h"

class Model;

namespace support {

class UnitWindowTest : public EditorWindowTest {
protected:
    // Unit mode with a fresh default document and the View tool.
    void SetUp() override;
    // The middle of the 928 x 750 view of the 1150 x 760 window: the middle
    // of the framed default cube.
    static constexpr double kCentreX = 217 + 928 / 2.0, kCentreY = 5 + 750 / 2.0;
    // Window points outside the view: the gap between the side window and
    // the view (no window of the GUI there), and over the side window.
    static constexpr double kGapX = 214, kPanelX = 110, kOutsideY = 400;

    // Requests unit tool `tool` and runs the switch.
    static void useTool(UnitToolId tool);
    static Model& layer();
    // The solid voxels of the current layer.
    static int solid();
    // A fingerprint of a layer's voxels: which are solid, and their colours.
    static std::uint64_t voxelHash(const Model& m);
    // The window point where a point in the current layer's voxel space is seen.
    static std::array<double, 2> voxelPoint(const zq::Vec3& p);
    // The window point of the middle of the box gizmo's arrow along `axis`
    // for a box of the current layer; false when the arrow cannot be picked there.
    static bool arrowPoint(const IntBox& box, int axis, double out[2]);
    // The pointer moved to (x, y) in `steps` equal moves, a frame each.
    static void dragTo(double x, double y, int steps = 6);
    // Holds a key down (press) or lets it go (release) in the window's key state.
    static void holdKey(int key, bool down);
    // The whole default cube selected with the select tool (a right click on
    // it) and lifted by its X arrow: a floating block, the layer empty.
    static void liftCube();
    // A window point in the view where nothing is under the pointer (the
    // hover pick is of kind 0); false when the view has none.
    static bool findEmptyPoint(double out[2]);
    // Puts the pointer over row i of the layer panel (its name button);
    // false when no point of the rows hovers it.
    static bool hoverLayerRow(int i);
    // Puts the pointer over row i's visibility icon, moving right along the
    // row; false when none is hovered.
    static bool hoverLayerIcon(int i);
};

}  // namespace support
