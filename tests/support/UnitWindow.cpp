/*
 * Drives unit mode through the real window by setting pending requests or moving the pointer, then
 * running frames so the window acts on them. The geometry helpers turn voxel space into window
 * points by way of the layer matrix, the view pose and the view rectangle's offset. Those points
 * feed the pointer helpers, and checks read the shared edit state and the current layer
 * afterwards.
 */
#include "support/UnitWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/CoreView.h"
#include "app/EditState.h"
#include "app/Gizmo.h"
#include "app/MainWindow.h"
#include "app/Overlay2D.h"
#include "app/ToolRegistry.h"
#include "support/VoxelCount.h"
#include "unit/BoxGizmo.h"
#include "unit/UnitData.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitSelect.h"

namespace support {

void UnitWindowTest::SetUp() {
    EditorWindowTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here before the window is used.
    if (IsSkipped() || HasFatalFailure()) return;
    if (CoreData::shell.currentController != controllerOfMode(0)) {
        CoreData::shell.pendingController = controllerOfMode(0);
        frames(2);
    }
    freshDocument();
}

void UnitWindowTest::useTool(UnitToolId tool) {
    CoreData::shell.pendingTool = unitTool(tool);
    frames(2);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(tool));
}

Model& UnitWindowTest::layer() { return *currentUnit().currentLayer(); }

int UnitWindowTest::solid() { return solidVoxels(layer()); }

std::uint64_t UnitWindowTest::voxelHash(const Model& m) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int i = 0; i < m.voxelCount(); ++i) {
        // An empty voxel mixes in only a 0, so a colour left behind in it does not change the
        // hash. Voxels are mixed in index order, so the same voxels elsewhere hash differently.
        const bool solid = m.state.data[i] >= 1;
        mix(solid ? 1 : 0);
        if (solid) mix(std::uint64_t(std::uint16_t(m.color.data[i])));
    }
    return h;
}

std::array<double, 2> UnitWindowTest::voxelPoint(const zq::Vec3& p) {
    const zq::CamParam cam = makeViewCamParam(CoreData::shell.view);
    const zq::Mat M = zq::mulPoseMat(viewPoseOf(CoreData::shell.view), layer().getMat());
    float px[2];
    projectToPixel(cam, zq::Mat::mulVec(M, p), px);
    const std::array<int, 4> r = MainWindow::getViewRect();
    return {r[0] + double(px[0]), r[1] + double(px[1])};
}

bool UnitWindowTest::arrowPoint(const IntBox& box, int axis, double out[2]) {
    BoxGizmo g;
    g.beginOnLayer(CoreData::shell.view, layer(), box);
    // The centre is in voxel coordinates, where integers are voxel middles: start 16 and size 16
    // give 16 + 15 * 0.5 = 23.5.
    const zq::Vec3 c(box[0] + (box[3] - 1) * 0.5, box[1] + (box[4] - 1) * 0.5, box[2] + (box[5] - 1) * 0.5);
    const zq::Line3 l = BoxGizmo::handleEnds(box, axis, 1, gizmoScale(g.cam, g.view, c));
    float p[2];
    projectToPixel(g.cam, zq::Mat::mulVec(g.view, zq::scaleVec(zq::addVec(l.p[0], l.p[1]), 0.5)), p);
    // The gizmo's own pick confirms the point, since another arrow may lie nearer on screen; out
    // is left untouched on failure.
    if (g.pick(p) != axis) return false;
    const std::array<int, 4> r = MainWindow::getViewRect();
    out[0] = r[0] + p[0];
    out[1] = r[1] + p[1];
    return true;
}

void UnitWindowTest::dragTo(double x, double y, int steps) {
    // The start is read once because pointerTo moves the cursor: from 100 to 160 in 6 steps the
    // stops are 110, 120 and so on to 160.
    const double x0 = window().cursor[0], y0 = window().cursor[1];
    for (int k = 1; k <= steps; ++k) {
        pointerTo(x0 + (x - x0) * k / steps, y0 + (y - y0) * k / steps);
        frames(1);
    }
}

void UnitWindowTest::holdKey(int key, bool down) {
    window().handleKey(key, 0, down ? GLFW_PRESS : GLFW_RELEASE, 0);
    frames(1);
}

void UnitWindowTest::liftCube() {
    useTool(UnitToolId::Select);
    moveTo(kCentreX, kCentreY);
    click(1);
    // State 0 is a selection still in the layer; pressing its arrow makes it 1, with the voxels
    // lifted out.
    ASSERT_EQ(UnitSelect::record.state, 0);
    double at[2];
    ASSERT_TRUE(arrowPoint(UnitSelect::record.selectParams.selBox, 0, at));
    moveTo(at[0], at[1]);
    click(0);
    ASSERT_EQ(UnitSelect::record.state, 1);
    ASSERT_EQ(solid(), 0);
}

bool UnitWindowTest::findEmptyPoint(double out[2]) {
    const std::array<int, 4> r = MainWindow::getViewRect();
    const double points[][2] = {{r[0] + 8.0, r[1] + 8.0},
                                {r[0] + r[2] - 8.0, r[1] + 8.0},
                                {r[0] + 8.0, r[1] + r[3] - 8.0},
                                {r[0] + r[2] - 8.0, r[1] + r[3] - 8.0}};
    for (const auto& p : points) {
        moveTo(p[0], p[1]);
        if (UnitData::pickState.hover.kind == 0) {
            out[0] = p[0];
            out[1] = p[1];
            return true;
        }
    }
    return false;
}

bool UnitWindowTest::hoverLayerRow(int i) {
    const ImGuiWindow* rows = findWindow("##LayerGroup");
    if (!rows) return false;
    const std::string label = currentUnit().layers.data[i]->name + "##LayerName";
    // Rebuilds the ID ImGui gives a label under PushID(i): the row index is hashed onto the
    // window's ID, then the label onto that.
    const ImGuiID id = ImHashStr(label.c_str(), 0, ImHashData(&i, sizeof i, rows->ID));
    return hoverItem("##LayerGroup", id, 20, 1e4f, 4);
}

bool UnitWindowTest::hoverLayerIcon(int i) {
    if (!hoverLayerRow(i)) return false;
    const double y = window().cursor[1];
    const ImGuiWindow* rows = findWindow("##LayerGroup");
    // Scans rightwards at the height hoverLayerRow left the pointer, with a frame per 2-pixel step
    // so that the panel can refresh layerHover.
    for (double x = rows->Pos.x + 120; x < rows->Pos.x + rows->Size.x; x += 2) {
        pointerTo(x, y);
        frames(1);
        if (UnitData::unitEdit.layerPanel.layerHover[i]) return true;
    }
    return false;
}

}  // namespace support
