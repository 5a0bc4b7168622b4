// The fill, cut and draw tools in the real main window under Xvfb: scripted
// clicks and strokes on the default cube, checked voxel by voxel against the
// camera's projection, one undo step per operation.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <functional>

#include "app/CoreView.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"
#include "support/EditorWindow.h"
#include "support/VoxelCount.h"
#include "unit/UnitData.h"
#include "unit/UnitDraw.h"
#include "unit/VoxelEdit.h"

namespace {

// The centre of the view: the middle of the framed default cube.
constexpr double kCentreX = 217 + 928 / 2.0, kCentreY = 5 + 750 / 2.0;

class UnitToolWindowTest : public support::EditorWindowTest {
protected:
    // The layer is looked up at each call, so a call made after an edit or an undo reads the layer
    // that is current then.
    static Model& layer() { return *currentUnit().currentLayer(); }
    static int solid() { return support::solidVoxels(layer()); }
    // Calls f(x, y, z, px, py) for every voxel with its pixel in the view.
    static void forEachVoxel(const std::function<void(int, int, int, double, double)>& f) {
        const Model& m = layer();
        const zq::CamParam cam = makeViewCamParam(CoreData::shell.view);
        // Takes a voxel's grid coordinates through the layer's own matrix and then the view's pose
        // into camera space.
        const zq::Mat M = zq::mulPoseMat(viewPoseOf(CoreData::shell.view), m.getMat());
        for (int z = 0; z < m.size[2]; ++z)
            for (int y = 0; y < m.size[1]; ++y)
                for (int x = 0; x < m.size[0]; ++x) {
                    const zq::Vec3 P = zq::Mat::mulVec(M, zq::Vec3(x, y, z));
                    // Camera type 0 divides by depth. Other types use x and y as they are. The
                    // resulting pixels count from the view's corner, so a window point must first
                    // lose 217 in x and 5 in y before it is compared with them.
                    const bool persp = cam.type == 0;
                    const double px = cam.fx * (persp ? P.x / P.z : P.x) + cam.cx;
                    const double py = cam.fy * (persp ? P.y / P.z : P.y) + cam.cy;
                    f(x, y, z, px, py);
                }
    }
    // A voxel is exposed when at least one of its six face neighbours is empty or lies beyond the
    // grid. The bounds test must come before the read.
    static bool exposed(const Model& m, int x, int y, int z) {
        const int d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const auto& e : d) {
            const int a = x + e[0], b = y + e[1], c = z + e[2];
            if (!m.isInside(a, b, c) || m.state.data[m.index(a, b, c)] < 1) return true;
        }
        return false;
    }
};

}  // namespace

TEST_F(UnitToolWindowTest, FillRecoloursOnlyTheFaceConnectedRegionOfOneColour) {
    freshDocument();
    key(GLFW_KEY_C);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Fill));
    moveTo(kCentreX, kCentreY);
    // The hit cell read next is used only if the pointer is over a voxel, so the test stops here
    // otherwise.
    ASSERT_EQ(UnitData::pickState.hover.kind, 1);
    const zq::Vec3 hit = UnitData::pickState.hover.hitCell;
    // The part of the cube more than 3 columns from the hit voxel's side gets
    // colour 2; a block of colour 0 stands apart.
    Model& m = layer();
    const int hx = int(hit.x);
    // Keeps the hit voxel in the region and leaves at least one column of the cube (x 16 to 31)
    // outside it. A hit at 20 gives columns 16 to 23, and a hit at 30 gives 27 to 31.
    const auto inRegion = [hx](int x) { return hx <= 27 ? x <= hx + 3 : x >= hx - 3; };
    // x runs fastest in the voxel index, so the remainder by the x size is the column.
    for (int i = 0; i < m.voxelCount(); ++i)
        if (m.state.data[i] >= 1 && !inRegion(i % m.size[0])) m.color.data[i] = 2;
    int regionColumns = 0;
    for (int x = 16; x < 32; ++x) regionColumns += inRegion(x);
    // This block has the same colour as the region to be filled but does not touch it. A fill that
    // went by colour alone would recolour it.
    for (int z = 2; z < 5; ++z)
        for (int y = 2; y < 5; ++y)
            for (int x = 2; x < 5; ++x) setVoxelMirrored(m, x, y, z, 127, 0, 0);
    currentUnit().updateCurrentLayer();
    currentUnit().colorIndex = 5;
    moveTo(kCentreX + 1, kCentreY);
    const int step = unitHistory.currentStep;
    press(0);
    release(0);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    const Model& now = layer();
    int recoloured = 0, wrong = 0;
    for (int z = 0; z < 48; ++z)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const int i = now.index(x, y, z);
                if (now.state.data[i] < 1) continue;
                // Only solid voxels get this far, so the lower bounds are enough to tell the cube,
                // which starts at 16, from the small block at 2 to 4.
                const bool region = x >= 16 && inRegion(x) && y >= 16 && z >= 16;
                recoloured += now.color.data[i] == 5;
                // Counts both kinds of error: a region voxel that was missed and a voxel outside
                // the region that was recoloured.
                wrong += (now.color.data[i] == 5) != region;
            }
    // Makes sure part of the cube really was left outside the region. Without that, a fill
    // spreading over the whole cube would pass.
    ASSERT_LT(regionColumns, 16);
    EXPECT_EQ(recoloured, regionColumns * 16 * 16);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(now.color.data[now.index(3, 3, 3)], 0) << "the block apart keeps its colour";
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(layer().color.data[layer().index(hx, int(hit.y), int(hit.z))], 0) << "one undo takes the fill back";
    EXPECT_EQ(unitHistory.currentStep, step);
}

TEST_F(UnitToolWindowTest, CutRemovesTheVoxelsUnderTheStrokeThroughTheWholeDepth) {
    freshDocument();
    key(GLFW_KEY_S);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Cut));
    const int before = solid(), step = unitHistory.currentStep;
    // A horizontal left stroke through the middle of the view, radius 10.
    const double x0 = kCentreX - 150, x1 = kCentreX + 150;
    moveTo(x0, kCentreY);
    press(0);
    // Thirty moves of 10 pixels, with a frame given for each, so the stroke is built up from
    // points along the way.
    for (int i = 1; i <= 30; ++i) moveTo(x0 + (x1 - x0) * i / 30, kCentreY, 1);
    release(0);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_LT(solid(), before);
    const double cy = kCentreY - 5;  // view pixels
    int keptUnder = 0, cutAway = 0, cutTotal = 0;
    const Model& m = layer();
    forEachVoxel([&](int x, int y, int z, double px, double py) {
        // Limits the check to the default cube. The rest of the layer was empty before, and would
        // otherwise count as cut away.
        const bool was = x >= 16 && x < 32 && y >= 16 && y < 32 && z >= 16 && z < 32;
        if (!was) return;
        const bool now = m.state.data[m.index(x, y, z)] >= 1;
        // The limits leave a margin around the radius of 10: within 6 pixels a voxel must be gone,
        // beyond 14 it must remain, and those between are not judged. The stroke's ends are left
        // out by 12 pixels for the same reason.
        const bool under = std::fabs(py - cy) < 6 && px > x0 - 217 + 12 && px < x1 - 217 - 12;
        const bool away = std::fabs(py - cy) > 14;
        keptUnder += under && now;
        cutAway += away && !now;
        cutTotal += !now;
    });
    EXPECT_EQ(keptUnder, 0) << "every voxel under the stroke goes, at every depth";
    EXPECT_EQ(cutAway, 0) << "nothing away from the stroke";
    EXPECT_GT(cutTotal, 16 * 16) << "more than one face deep";
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), before);
}

TEST_F(UnitToolWindowTest, ARightDragCutsAStraightLineAndSpaceCancelsAStroke) {
    freshDocument();
    key(GLFW_KEY_S);
    const int before = solid(), step = unitHistory.currentStep;
    // Space during a left stroke clears it: the release cuts nothing.
    moveTo(kCentreX - 100, kCentreY);
    press(0);
    moveTo(kCentreX + 100, kCentreY, 1);
    MainWindow& w = MainWindow::instance();
    // The key is sent straight to the window because it must go down while the mouse button is
    // still held. The frame that follows lets the stroke be cleared before the button is released.
    w.handleKey(GLFW_KEY_SPACE, 0, GLFW_PRESS, 0);
    frames(1);
    release(0);
    w.handleKey(GLFW_KEY_SPACE, 0, GLFW_RELEASE, 0);
    frames(2);
    EXPECT_EQ(solid(), before);
    EXPECT_EQ(unitHistory.currentStep, step);

    // A right drag keeps the press point and the cursor: a straight line.
    const double ax = kCentreX - 120, ay = kCentreY - 90, bx = kCentreX + 120, by = kCentreY + 90;
    moveTo(ax, ay);
    press(1);
    // The path swings 40 pixels to either side. The segment is 300 long and 180 high, so that is
    // 40 * 180 / 300 = 24 pixels away from the line, well past the 14 allowed below. A freehand
    // cut along this path would show.
    for (int i = 1; i <= 12; ++i) moveTo(ax + (bx - ax) * i / 12 + (i % 2 ? 40 : -40), ay + (by - ay) * i / 12, 1);
    moveTo(bx, by, 1);
    release(1);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    // Distance of each voxel's pixel from the segment (view pixels).
    const double x0 = ax - 217, y0 = ay - 5, x1 = bx - 217, y1 = by - 5;
    const double len = std::hypot(x1 - x0, y1 - y0);
    int keptUnder = 0, cutAway = 0;
    const Model& m = layer();
    forEachVoxel([&](int x, int y, int z, double px, double py) {
        if (x < 16 || x >= 32 || y < 16 || y >= 32 || z < 16 || z >= 32) return;
        // t is the position along the segment, 0 at the press and 1 at the release, and d is the
        // distance from the line through both points.
        const double t = ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / (len * len);
        const double d = std::fabs((px - x0) * (y1 - y0) - (py - y0) * (x1 - x0)) / len;
        const bool now = m.state.data[m.index(x, y, z)] >= 1;
        // Leaving out 5 percent at each end skips 15 pixels of the 300, where the rounded ends of
        // the cut make the result uncertain.
        keptUnder += t > 0.05 && t < 0.95 && d < 6 && now;
        cutAway += d > 14 && !now;
    });
    EXPECT_EQ(keptUnder, 0) << "the band from the press to the release goes";
    EXPECT_EQ(cutAway, 0) << "the zigzag of the drag leaves no trace";
}

TEST_F(UnitToolWindowTest, DrawPaintsVisibleFacesOnly) {
    freshDocument();
    key(GLFW_KEY_X);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Draw));
    currentUnit().colorIndex = 6;
    moveTo(kCentreX, kCentreY);
    for (int i = 0; i < 3; ++i) MainWindow::instance().handleScroll(0, 1);
    frames(1);
    ASSERT_EQ(UnitDraw::record.stroke.radius, 22) << "the wheel: 10, 14, 18, 22";
    ASSERT_EQ(UnitData::pickState.hover.kind, 1);
    // Read before the click, since the check for painted voxels below needs the side that was
    // facing the viewer.
    const zq::Vec3 n = UnitData::pickState.hover.normal;  // the face turned to the viewer
    const int step = unitHistory.currentStep;
    press(0);
    release(0);
    EXPECT_EQ(unitHistory.currentStep, step + 1) << "one undo step for the dab";
    const Model& m = layer();
    int painted = 0, hidden = 0, far = 0, back = 0;
    const double cx = kCentreX - 217, cy = kCentreY - 5, r = UnitDraw::record.stroke.radius;
    forEachVoxel([&](int x, int y, int z, double px, double py) {
        const int i = m.index(x, y, z);
        if (m.state.data[i] < 1 || m.color.data[i] != 6) return;
        ++painted;
        hidden += !exposed(m, x, y, z);
        // Six pixels beyond the radius of 22 are allowed, because a voxel is judged by the pixel
        // of its centre although its face reaches further.
        far += std::hypot(px - cx, py - cy) > r + 6;
        // Steps to the neighbour in front of the seen face. If that one is solid the face was
        // covered, even when the voxel is exposed on some other side.
        const int a = x + int(n.x), b = y + int(n.y), c = z + int(n.z);
        back += m.isInside(a, b, c) && m.state.data[m.index(a, b, c)] >= 1;
    });
    EXPECT_GT(painted, 8);
    EXPECT_EQ(hidden, 0) << "voxels inside the cube keep their colour";
    EXPECT_EQ(back, 0) << "only the face seen under the brush";
    EXPECT_EQ(far, 0);
    // The same dab again changes nothing and leaves no step.
    moveTo(kCentreX + 1, kCentreY);
    press(0);
    release(0);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    // The newest step is checked as well as the current one, so a step left behind in the history
    // would also be noticed.
    EXPECT_EQ(unitHistory.newest, step + 1);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    int left = 0;
    // Looks at the colour of every voxel, empty ones included, so paint left on an unseen cell
    // would be found too.
    for (int i = 0; i < layer().voxelCount(); ++i) left += layer().color.data[i] == 6;
    EXPECT_EQ(left, 0);
}
