// How every unit tool's gesture ends, in the real main window under Xvfb: a
// press in the view holds its tool until the button's release, wherever the
// pointer is then (over the side window, outside the view); a second button
// reaches the tool until a drag has latched (after that only the cut tool's
// cancel); a press that writes nothing starts a stroke of its own; history
// keys wait for the gesture; an invalid pick changes no selection;
// the face extrude writes what the drag asked for in one undo step; a
// pause long enough for the window to free its pick buffers changes no pick;
// a press right after a move acts where it is made, a press while a panel
// holds a button is the panel's; and the palette's colour picker closed by
// a click in the view leaves no empty step.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/CoreView.h"
#include "app/EditState.h"
#include "app/GuiResources.h"
#include "app/IdlePickRelease.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "document/HistoryStep.h"
#include "support/UnitWindow.h"
#include "support/XInput.h"
#include "unit/UnitBone.h"
#include "unit/UnitCut.h"
#include "unit/UnitData.h"
#include "unit/UnitDraw.h"
#include "unit/UnitPrim.h"
#include "unit/UnitSelect.h"

namespace {

using zq::Vec3;

class UnitGestureWindowTest : public support::UnitWindowTest {
protected:
    void TearDown() override {
        for (int k : {GLFW_KEY_LEFT_ALT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_SPACE})
            if (window().keyHeld(k)) window().handleKey(k, 0, GLFW_RELEASE, 0);
        letGo();
        for (int b = 0; b < 3; ++b)
            if ((b == 0 ? window().mouseLeft : b == 1 ? window().mouseRight : window().mouseMiddle).action)
                window().handleMouseButton(b, GLFW_RELEASE, 0);
        frames(2);
    }
    // Everything a gesture could leave behind that acts on the document or
    // follows the pointer, as one text.
    static std::string leftovers() {
        std::ostringstream s;
        Skeleton& sk = currentUnit().skeleton;
        s << unitHistory.currentStep << ' ' << unitHistory.newest << ' ' << voxelHash(layer()) << ' '
          << (floatingLayer ? voxelHash(*floatingLayer) : 0) << ' ' << UnitSelect::record.state << ' ';
        for (int v : UnitPrim::record.params.box) s << v << ',';
        for (int v : UnitSelect::record.selectParams.floatBox) s << v << ',';
        s << ' ' << UnitCut::record.stroke.count() << ' ' << UnitDraw::record.stroke.count() << ' '
          << UnitBone::record.handle << ' ' << UnitPrim::record.gizmo.handle << ' ' << UnitSelect::record.gizmo.handle;
        if (sk.initialized) {
            const zq::Mem1<Bone*> all = sk.bones();
            for (int i = 0; i < all.count(); ++i) {
                const Bone* b = all.data[i];
                s << ' ' << b->vec.x << ',' << b->vec.y << ',' << b->vec.z;
            }
        }
        const ViewPose& v = CoreData::shell.view;
        s << ' ' << v.pos.x << ',' << v.pos.y << ',' << v.pos.z << ',' << v.rot.x << ',' << v.rot.y;
        return s.str();
    }
    // The unit direction, in window pixels, in which a layer axis is seen at p.
    static std::array<double, 2> screenAxis(const Vec3& p, const Vec3& axis) {
        const std::array<double, 2> a = voxelPoint(p), b = voxelPoint(zq::addVec(p, axis));
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        return {(b[0] - a[0]) / len, (b[1] - a[1]) / len};
    }
    static Vec3 cubeCentre() { return Vec3(23.5f, 23.5f, 23.5f); }
    // Puts the pointer over palette swatch j; false when it is not on show.
    static bool hoverSwatch(int j) {
        const ImGuiWindow* palette = findWindow("##palette");
        if (!palette) return false;
        for (float y = palette->Pos.y + 8; y < palette->Pos.y + 60; y += 8)
            for (float x = palette->Pos.x + 4; x < palette->Pos.x + palette->Size.x; x += 8) {
                moveTo(x, y, 1);
                if (UnitData::unitEdit.palettePanel.swatchHover[j]) return true;
            }
        return false;
    }
    // Puts the pointer over the side window's button of a unit tool.
    static bool hoverToolButton(UnitToolId tool) {
        const ImGuiWindow* modes = findWindow("##side_mode");
        if (!modes) return false;
        const int slot = int(tool);
        const void* texture = (const void*)(intptr_t)getTextureId(describe(tool).icon);
        const ImGuiID inSlot = ImHashData(&slot, sizeof slot, modes->ID);
        return hoverItem("##side_mode", ImHashStr("#image", 0, ImHashData(&texture, sizeof texture, inSlot)), 4, 10, 10);
    }
    // A skeleton from the "basic" template, one step, with the bone whose tail
    // lies nearest the view's middle selected by a right click.
    static Bone* skeletonWithSelection() {
        useTool(UnitToolId::Bone);
        openKeptStep(unitHistory);
        UnitBone::applyTemplate(currentUnit().skeleton, 0, &layer());
        frames(2);
        Bone* nearest = nullptr;
        double best = 1e9;
        const zq::Mem1<Bone*> all = currentUnit().skeleton.bones();
        for (int i = 0; i < all.count(); ++i) {
            Bone* b = all.data[i];
            const std::array<double, 2> p = onScreenUnit(b->headTail(true));
            const double d = std::hypot(p[0] - kCentreX, p[1] - kCentreY);
            if (b->kind != 0 && d < best) best = d, nearest = b;
        }
        if (!nearest) return nullptr;
        const std::array<double, 2> p = onScreenUnit(nearest->headTail(true));
        moveTo(p[0], p[1]);
        click(1);
        return currentUnit().skeleton.selected;
    }
    static std::array<double, 2> onScreenUnit(const Vec3& p) {
        const zq::CamParam cam = makeViewCamParam(CoreData::shell.view);
        const Vec3 c = zq::mulPoseVec(viewPoseOf(CoreData::shell.view), p);
        const std::array<int, 4> r = MainWindow::getViewRect();
        return {r[0] + cam.fx * c.x / c.z + cam.cx, r[1] + cam.fy * c.y / c.z + cam.cy};
    }
    // The window point 25 pixels out along the X handle of the selected bone's tail.
    static std::array<double, 2> boneHandlePoint() {
        const Vec3 t = currentUnit().skeleton.selected->headTail(true);
        const std::array<double, 2> a = onScreenUnit(t), b = onScreenUnit(zq::addVec(t, Vec3(1, 0, 0)));
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        return {a[0] + 25 * (b[0] - a[0]) / len, a[1] + 25 * (b[1] - a[1]) / len};
    }
    struct BoneState {
        std::string name;
        Vec3 pos, vec;
        bool operator==(const BoneState& o) const {
            return name == o.name && zq::cmpVec(pos, o.pos, 1e-9) && zq::cmpVec(vec, o.vec, 1e-9);
        }
    };
    static std::vector<BoneState> bones() {
        std::vector<BoneState> out;
        const zq::Mem1<Bone*> all = currentUnit().skeleton.bones();
        for (int i = 0; i < all.count(); ++i) out.push_back({all.data[i]->name, all.data[i]->pos, all.data[i]->vec});
        return out;
    }
};

}  // namespace

// Every tool: a press in the view, a drag, the release outside the view
// (over the side window, or in the gap beside the view). Afterwards nothing
// of the gesture follows the pointer or acts later.
TEST_F(UnitGestureWindowTest, EveryToolsGestureEndsAtAReleaseOutsideTheView) {
    struct Row {
        const char* name;
        UnitToolId tool;
        int button;
        std::function<void()> setup;          // may move the pointer; ends with it where the press goes
        std::function<bool()> ended;          // the tool's own record of the gesture is gone
    };
    const auto noSetup = [] { moveTo(kCentreX, kCentreY); };
    const auto pressCleared = [] { return !UnitData::pickState.press.valid && !ViewGesture::dragLatched(); };
    const Row rows[] = {
        {"view", UnitToolId::View, 0, noSetup, pressCleared},
        {"block", UnitToolId::Block, 0, noSetup, pressCleared},
        {"block erase", UnitToolId::Block, 1, noSetup, pressCleared},
        {"pen", UnitToolId::Pen, 0, noSetup, pressCleared},
        {"fill", UnitToolId::Fill, 0, noSetup, pressCleared},
        {"cut", UnitToolId::Cut, 0, noSetup, [] { return UnitCut::record.stroke.count() == 0; }},
        {"cut line", UnitToolId::Cut, 1, noSetup, [] { return UnitCut::record.stroke.count() == 0; }},
        {"draw", UnitToolId::Draw, 0, noSetup, [] { return UnitDraw::record.stroke.count() == 0; }},
        {"draw line", UnitToolId::Draw, 1, noSetup, [] { return UnitDraw::record.stroke.count() == 0; }},
        {"select box", UnitToolId::Select, 0, noSetup, pressCleared},
        {"select arrow", UnitToolId::Select, 0,
         [] {
             liftCube();
             double at[2];
             ASSERT_TRUE(arrowPoint(UnitSelect::record.selectParams.floatBox, 0, at));
             moveTo(at[0], at[1]);
         },
         [] { return UnitSelect::record.gizmo.handle < 0; }},
        {"prim arrow", UnitToolId::Prim, 0,
         [] {
             moveTo(kCentreX, kCentreY);
             click(0);
             ASSERT_TRUE(floatingLayer);
             double at[2];
             ASSERT_TRUE(arrowPoint(UnitPrim::record.params.box, 0, at));
             moveTo(at[0], at[1]);
         },
         [] { return UnitPrim::record.gizmo.handle < 0; }},
        {"bone handle", UnitToolId::Bone, 0,
         [] {
             ASSERT_NE(skeletonWithSelection(), nullptr);
             const std::array<double, 2> h = boneHandlePoint();
             moveTo(h[0], h[1]);
         },
         [] { return UnitBone::record.handle < 0; }},
    };
    for (const double outsideX : {kPanelX, kGapX})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (outsideX == kPanelX ? " over the side window" : " beside the view"));
            // A right release over the side window's palette opens its colour
            // picker, as a right click there does.
            ImGui::ClosePopupsOverWindow(nullptr, false);
            freshDocument();
            useTool(row.tool);
            row.setup();
            if (HasFatalFailure()) return;
            const double x0 = window().cursor[0], y0 = window().cursor[1];
            press(row.button);
            dragTo(x0 + 40, y0 + 25, 4);
            dragTo(outsideX, kOutsideY, 4);
            release(row.button);
            EXPECT_TRUE(row.ended()) << "the release ended the tool's gesture";
            const std::string after = leftovers();
            for (const double dx : {-60.0, 0.0, 60.0}) moveTo(kCentreX + dx, kCentreY + dx / 2, 2);
            EXPECT_EQ(leftovers(), after) << "nothing follows the pointer back into the view";
            // A release whose press the view never saw belongs to no gesture.
            moveTo(kGapX, kOutsideY);
            press(0);
            moveTo(kCentreX, kCentreY);
            release(0);
            EXPECT_EQ(leftovers(), after) << "a stray release acts on nothing";
        }
}

// A dab over empty background released over the side window paints nothing
// and keeps no undo step; a later stray release in the draw tool does not
// take the history back over newer edits.
TEST_F(UnitGestureWindowTest, ADrawDabReleasedOverTheSideWindowEndsThere) {
    double empty[2];
    ASSERT_TRUE(findEmptyPoint(empty));
    useTool(UnitToolId::Draw);
    const int step = unitHistory.currentStep;
    moveTo(empty[0], empty[1]);
    press(0);
    dragTo(kPanelX, kOutsideY, 3);
    release(0);
    EXPECT_EQ(UnitDraw::record.stroke.count(), 0);
    EXPECT_EQ(unitHistory.currentStep, step) << "the empty dab's step is taken back at its release";
    useTool(UnitToolId::Block);
    moveTo(kCentreX, kCentreY);
    click(0);
    const int added = solid();
    ASSERT_GT(added, 16 * 16 * 16);
    ASSERT_EQ(unitHistory.currentStep, step + 1);
    useTool(UnitToolId::Draw);
    moveTo(kGapX, kOutsideY);
    press(0);
    moveTo(kCentreX, kCentreY);
    release(0);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_EQ(unitHistory.newest, step + 1);
    EXPECT_EQ(solid(), added) << "the block tool's edit stays";
}

// After two seconds without input the window frees the pick buffers (their
// passes here within any budget) and draws them again at the next input,
// before anything hears of it: the hover pick comes out the same, and a
// stroke begun at once picks against the scene as it was before its press
// (a block row that ends where it began stays one cube: it does not climb
// onto the cube its press added), as the same stroke without the pause.
// Passes that take longer than the budget keep their buffers.
TEST_F(UnitGestureWindowTest, APauseThatFreesThePickBuffersChangesNoPick) {
    struct KeepBudget {
        double kept = IdlePickRelease::budget;
        ~KeepBudget() { IdlePickRelease::budget = kept; }
    } keepBudget;
    IdlePickRelease::budget = 1e9;
    auto stroke = [&](bool pause) {
        freshDocument();
        useTool(UnitToolId::Block);
        moveTo(kCentreX, kCentreY);
        const UnitPick before = UnitData::pickState.hover;
        EXPECT_EQ(before.kind, 1) << "the cube is under the pointer";
        if (pause) {
            window().releaseWhenIdle(zq::BaseWindow::Clock::now() + std::chrono::seconds(3));
            EXPECT_EQ(UnitData::pickState.voxelDepth.width, 0) << "an idle window frees the pick buffers";
            EXPECT_EQ(UnitData::pickState.frameDepth.width, 0);
            moveTo(kCentreX, kCentreY + 1);
            moveTo(kCentreX, kCentreY);
            EXPECT_GT(UnitData::pickState.voxelDepth.width, 0) << "the first input draws them again";
            const UnitPick after = UnitData::pickState.hover;
            EXPECT_EQ(after.kind, before.kind);
            for (const auto& [a, b] : {std::pair{after.point, before.point}, {after.hitCell, before.hitCell},
                                       {after.emptyCell, before.emptyCell}, {after.normal, before.normal}}) {
                EXPECT_EQ(a.x, b.x);
                EXPECT_EQ(a.y, b.y);
                EXPECT_EQ(a.z, b.z);
            }
            window().releaseWhenIdle(zq::BaseWindow::Clock::now() + std::chrono::seconds(3));
            EXPECT_EQ(UnitData::pickState.voxelDepth.width, 0);
        }
        const int solidBefore = solid();
        press(0);
        dragTo(kCentreX + 60, kCentreY - 30, 6);
        dragTo(kCentreX, kCentreY, 6);
        release(0);
        EXPECT_GT(solid(), solidBefore) << "the press added a cube";
        return voxelHash(layer());
    };
    const std::uint64_t plain = stroke(false);
    const std::uint64_t paused = stroke(true);
    EXPECT_EQ(paused, plain);

    IdlePickRelease::budget = -1;  // below any pass
    moveTo(kCentreX, kCentreY + 1);
    window().releaseWhenIdle(zq::BaseWindow::Clock::now() + std::chrono::seconds(3));
    EXPECT_GT(UnitData::pickState.voxelDepth.width, 0) << "passes over the budget keep their buffers";
    EXPECT_FALSE(UnitData::pickState.idle.released());
}

// The pointer rests on one spot of the cube, then moves to another and
// presses before a frame is drawn (a quick click, or one frame a second on a
// large model): the press acts where it is made, not where the last frame
// read the picks, also when an idle window had freed the pick pictures.
TEST_F(UnitGestureWindowTest, APressRightAfterAMoveActsWhereItIsMade) {
    struct KeepBudget {
        double kept = IdlePickRelease::budget;
        ~KeepBudget() { IdlePickRelease::budget = kept; }
    } keepBudget;
    IdlePickRelease::budget = 1e9;
    struct Row {
        const char* name;
        int button;  // left adds in front of the face, right erases the cube hit
        bool idleRelease;
    };
    const Row rows[] = {{"add", GLFW_MOUSE_BUTTON_LEFT, false},
                        {"erase", GLFW_MOUSE_BUTTON_RIGHT, false},
                        {"add after an idle release", GLFW_MOUSE_BUTTON_LEFT, true}};
    const double ax = kCentreX, ay = kCentreY, bx = kCentreX - 60, by = kCentreY + 40;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        useTool(UnitToolId::Block);
        moveTo(bx, by);
        const UnitPick atB = UnitData::pickState.hover;
        moveTo(ax, ay);
        const UnitPick atA = UnitData::pickState.hover;
        ASSERT_EQ(atA.kind, 1);
        ASSERT_EQ(atB.kind, 1);
        ASSERT_FALSE(zq::cmpVec(atA.hitCell, atB.hitCell, 0.5)) << "two spots of the cube";
        if (row.idleRelease) {
            window().releaseWhenIdle(zq::BaseWindow::Clock::now() + std::chrono::seconds(3));
            ASSERT_EQ(UnitData::pickState.voxelDepth.width, 0) << "an idle window frees the pick buffers";
        }
        const bool add = row.button == GLFW_MOUSE_BUTTON_LEFT;
        const Vec3 cellA = add ? atA.emptyCell : atA.hitCell, cellB = add ? atB.emptyCell : atB.hitCell;
        const auto solidAt = [](const Vec3& c) {
            const Model& m = layer();
            const int x = int(std::lround(c.x)), y = int(std::lround(c.y)), z = int(std::lround(c.z));
            return m.state.data[m.index(x, y, z)] >= 1;
        };
        ASSERT_EQ(solidAt(cellA), !add);
        ASSERT_EQ(solidAt(cellB), !add);
        const int before = solid();
        pointerTo(bx, by);  // no frame between the move and the press
        support::XInput::button(row.button, true);
        frames(1);
        release(row.button);
        EXPECT_EQ(solidAt(cellB), add) << "the click acted at the pointer";
        EXPECT_EQ(solidAt(cellA), !add) << "not where the last frame read the picks";
        const int brush = UnitData::unitEdit.brushSize, cube = brush * brush * brush;
        EXPECT_EQ(solid(), before + (add ? cube : -cube)) << "one brush cube, no row from the old spot";
    }
}

// The palette's colour picker closed by a click in the view (the click only
// closes it, as a click outside any Dear ImGui pop-up does) keeps its undo
// step and the last colour, changed or not, and the next click in the view
// acts there.
TEST_F(UnitGestureWindowTest, APickerClosedByAClickInTheViewKeepsItsStepAndTheNextClickActs) {
    useTool(UnitToolId::Block);
    ASSERT_TRUE(hoverSwatch(5)) << "swatch 5 is on show";
    const int step = unitHistory.currentStep, before = solid();
    click(GLFW_MOUSE_BUTTON_RIGHT);
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1) << "the picker opened";
    ASSERT_TRUE(UnitData::unitEdit.palettePanel.pickerStep.isOpen());
    moveTo(kCentreX, kCentreY);
    click(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "the click closed the picker";
    EXPECT_EQ(solid(), before) << "and did nothing else";
    EXPECT_FALSE(UnitData::unitEdit.palettePanel.pickerStep.isOpen());
    EXPECT_EQ(unitHistory.currentStep, step + 1) << "the picker's step is kept";
    EXPECT_EQ(unitHistory.newest, step + 1);
    moveTo(kCentreX + 10, kCentreY);
    click(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_GT(solid(), before) << "the next click added a cube";
    EXPECT_EQ(unitHistory.currentStep, step + 2) << "in one step of its own";
}

// A picker closed by another tool's button ends its step in the frame it
// closes, also when the new tool's panel draws no palette: what is done
// next (a skeleton) is never taken back by it when the palette shows again.
TEST_F(UnitGestureWindowTest, APickerClosedByAnotherToolEndsItsStepThere) {
    useTool(UnitToolId::Block);
    // Found before the picker opens: an open pop-up lets no other item be hovered.
    ASSERT_TRUE(hoverToolButton(UnitToolId::Bone));
    const ImVec2 boneButton = ImGui::GetIO().MousePos;
    ASSERT_TRUE(hoverSwatch(5));
    const int before = unitHistory.currentStep;
    click(GLFW_MOUSE_BUTTON_RIGHT);
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1) << "the picker opened";
    moveTo(boneButton.x, boneButton.y, 1);
    click(GLFW_MOUSE_BUTTON_LEFT);
    frames(2);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Bone));
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "the click closed the picker";
    EXPECT_FALSE(UnitData::unitEdit.palettePanel.pickerStep.isOpen()) << "and ended its step";
    EXPECT_EQ(unitHistory.currentStep, before + 1) << "kept";
    UnitData::unitEdit.bonePanel.boneTemplateIndex = 1;
    const ImGuiWindow* side = findWindow("##side_model");
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(hoverItem("##side_model", ImHashStr("init", 0, side->ID), 140, 1e4f));
    click(GLFW_MOUSE_BUTTON_LEFT);
    ASSERT_EQ(currentUnit().skeleton.initialized, 1);
    const int skeleton = unitHistory.currentStep;
    key(GLFW_KEY_A);
    frames(2);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::Block)) << "the palette is drawn again";
    EXPECT_EQ(currentUnit().skeleton.initialized, 1) << "the skeleton stays";
    EXPECT_EQ(unitHistory.currentStep, skeleton);
    EXPECT_EQ(unitHistory.newest, skeleton);
}

// A press in the view that comes before another frame after the pointer
// left a panel (a quick move from the side window, or from a picker just
// closed) acts in the view: the panels' wish for the mouse was made in the
// last frame, where the pointer was then.
TEST_F(UnitGestureWindowTest, APressInTheViewRightAfterLeavingAPanelActsThere) {
    useTool(UnitToolId::Block);
    moveTo(kPanelX, kOutsideY);
    ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse) << "the last frame's pointer was over the side window";
    const int step = unitHistory.currentStep, before = solid();
    pointerTo(kCentreX, kCentreY);
    click(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_GT(solid(), before) << "the press added a cube";
    EXPECT_EQ(unitHistory.currentStep, step + 1);
}

// While a button is held on the side window's empty space (ImGui owns it,
// though no item is active), a press over the view is the panels': the
// block tool adds nothing, at the press or at its release, also when the
// held button is let go first, and when the panel press, the move and the
// press in the view all come before a frame.
TEST_F(UnitGestureWindowTest, APressWhileAPanelHoldsAButtonIsThePanels) {
    using support::XInput;
    useTool(UnitToolId::Block);
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "all before a frame" : "a frame after each");
        moveTo(kPanelX, kOutsideY + 330);  // below the layer rows
        ASSERT_EQ(GImGui->HoveredId, 0u) << "no item there";
        const int step = unitHistory.currentStep, before = solid();
        XInput::button(GLFW_MOUSE_BUTTON_RIGHT, true);
        if (!quick) {
            frames(1);
            ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse);
            ASSERT_EQ(GImGui->ActiveId, 0u) << "no item held";
            ASSERT_EQ(GImGui->OpenPopupStack.Size, 0);
            moveTo(kCentreX, kCentreY);
        } else {
            pointerTo(kCentreX, kCentreY);
        }
        XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
        frames(1);
        release(GLFW_MOUSE_BUTTON_RIGHT);
        release(GLFW_MOUSE_BUTTON_LEFT);
        EXPECT_EQ(solid(), before) << "no cube added";
        EXPECT_EQ(unitHistory.currentStep, step);
    }
    const int before = solid();
    click(GLFW_MOUSE_BUTTON_LEFT);
    EXPECT_GT(solid(), before) << "a press in the view with no panel button held adds a cube";
}

// The release outside the view cuts the stroke, once.
TEST_F(UnitGestureWindowTest, ACutStrokeReleasedOutsideTheViewCutsThereOnce) {
    useTool(UnitToolId::Cut);
    const int step = unitHistory.currentStep, before = solid();
    moveTo(kCentreX - 100, kCentreY);
    press(0);
    dragTo(kCentreX + 100, kCentreY, 10);
    dragTo(kGapX, kOutsideY, 3);
    release(0);
    EXPECT_EQ(unitHistory.currentStep, step + 1) << "the cut is made at the release";
    const int cut = solid();
    EXPECT_LT(cut, before);
    moveTo(kGapX, kOutsideY);
    press(0);
    moveTo(kCentreX, kCentreY + 120);
    release(0);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_EQ(solid(), cut) << "no later release cuts the old stroke again";
}

// The other button cancels a cut stroke, also once the stroke has moved.
TEST_F(UnitGestureWindowTest, TheOtherButtonCancelsAMovedCutStroke) {
    useTool(UnitToolId::Cut);
    const int step = unitHistory.currentStep, before = solid();
    for (const int first : {0, 1}) {
        SCOPED_TRACE(first == 0 ? "left stroke, right cancels" : "right line, left cancels");
        moveTo(kCentreX - 100, kCentreY);
        press(first);
        dragTo(kCentreX + 100, kCentreY, 8);
        press(1 - first);
        release(first);
        release(1 - first);
        EXPECT_EQ(UnitCut::record.stroke.count(), 0);
        EXPECT_EQ(unitHistory.currentStep, step);
        EXPECT_EQ(solid(), before);
    }
}

// During a latched left drag a right press reaches no tool but the cut tool
// (whose own rule cancels the stroke with it): the press changes nothing,
// and every step the drag leaves changes the layer.
TEST_F(UnitGestureWindowTest, ASecondButtonDuringALatchedDragReachesNoOtherTool) {
    const struct {
        const char* name;
        UnitToolId tool;
        bool selected;  // the select tool: the cube selected, the drag ending on its X arrow
    } rows[] = {
        {"block", UnitToolId::Block, false}, {"draw", UnitToolId::Draw, false}, {"select", UnitToolId::Select, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        useTool(row.tool);
        double end[2] = {kCentreX + 40, kCentreY + 10};
        if (row.selected) {
            moveTo(kCentreX, kCentreY);
            click(1);
            ASSERT_EQ(UnitSelect::record.state, 0);
            ASSERT_TRUE(arrowPoint(UnitSelect::record.selectParams.selBox, 0, end));
        }
        const int step = unitHistory.currentStep;
        const std::uint64_t original = voxelHash(layer());
        moveTo(kCentreX - 40, kCentreY);
        press(0);
        dragTo(end[0], end[1], 6);
        const std::string before = leftovers();
        press(1);
        EXPECT_EQ(leftovers(), before) << "the right press reached the tool";
        release(1);
        release(0);
        EXPECT_FALSE(UnitUtil::previewShown()) << "nothing was lifted";
        for (int k = unitHistory.currentStep; k > step; --k) {
            const std::uint64_t now = voxelHash(layer());
            key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
            EXPECT_NE(voxelHash(layer()), now) << "an undo step that changes nothing";
        }
        EXPECT_EQ(voxelHash(layer()), original);
    }
}

// With brush 4 a block or pen stroke moved one unit is no drag for the
// tool yet (its row waits for half the brush), but the press has moved
// beyond half a unit: a right press then reaches no tool and ends the press
// record, so the stroke's press is all it leaves.
TEST_F(UnitGestureWindowTest, ASecondButtonDuringASmallBrushStrokeReachesNoTool) {
    const struct {
        const char* name;
        UnitToolId tool;
    } rows[] = {{"block", UnitToolId::Block}, {"pen", UnitToolId::Pen}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshDocument();
        useTool(row.tool);
        currentUnit().colorIndex = 3;  // the pen has something to recolour
        moveTo(kCentreX, kCentreY);
        support::XInput::wheel(1);
        frames(2);
        ASSERT_EQ(UnitData::unitEdit.brushSize, 4);
        const int step = unitHistory.currentStep;
        press(0);
        ASSERT_EQ(unitHistory.currentStep, step + 1) << "the press wrote its brush cube";
        const std::uint64_t pressed = voxelHash(layer());
        for (int dx = 1; dx < 40 && UnitData::pickState.pressDistance() < 1; ++dx) {
            pointerTo(kCentreX + dx, kCentreY);
            frames(1);
        }
        const double moved = UnitData::pickState.pressDistance();
        ASSERT_GT(moved, 0.5);
        ASSERT_LT(moved, 2.0);
        ASSERT_EQ(ViewGesture::dragButton(), -1) << "no drag for the tool";
        const std::string before = leftovers();
        press(1);
        EXPECT_EQ(leftovers(), before) << "the right press reached the tool";
        EXPECT_EQ(ViewGesture::pressedButton(), -1) << "the press record ended";
        release(1);
        release(0);
        EXPECT_EQ(unitHistory.currentStep, step + 1);
        EXPECT_EQ(voxelHash(layer()), pressed) << "the brush cube of the press, nothing more";
    }
}

// Block tool: a click (one step); then a press with Alt held that writes
// nothing, Alt let go, a drag and a release: the row is a step of its own.
TEST_F(UnitGestureWindowTest, ARowAfterAnAltPressIsAStepOfItsOwn) {
    useTool(UnitToolId::Block);
    const int step = unitHistory.currentStep;
    moveTo(kCentreX, kCentreY);
    click(0);
    ASSERT_EQ(unitHistory.currentStep, step + 1);
    const int clicked = solid();
    moveTo(kCentreX - 80, kCentreY + 40);
    holdKey(GLFW_KEY_LEFT_ALT, true);
    press(0);
    holdKey(GLFW_KEY_LEFT_ALT, false);
    dragTo(kCentreX + 80, kCentreY + 40, 6);
    release(0);
    EXPECT_GT(solid(), clicked) << "the release wrote the row";
    EXPECT_EQ(unitHistory.currentStep, step + 2) << "in a step of its own";
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(solid(), clicked) << "one undo takes the row alone";
}

// Ctrl with a click on empty background: the selection stays as it was.
TEST_F(UnitGestureWindowTest, ACtrlClickOnNothingKeepsTheSelection) {
    useTool(UnitToolId::Select);
    moveTo(kCentreX, kCentreY);
    click(1);
    ASSERT_EQ(UnitSelect::record.state, 0);
    const IntBox box = UnitSelect::record.selectParams.selBox;
    ASSERT_EQ(box, (IntBox{16, 16, 16, 16, 16, 16}));
    double empty[2];
    ASSERT_TRUE(findEmptyPoint(empty));
    holdKey(GLFW_KEY_LEFT_CONTROL, true);
    for (const int button : {0, 1}) {
        moveTo(empty[0], empty[1]);
        click(button);
        EXPECT_EQ(UnitSelect::record.state, 0);
        EXPECT_EQ(UnitSelect::record.selectParams.selBox, box) << "button " << button;
    }
    holdKey(GLFW_KEY_LEFT_CONTROL, false);
}

// Ctrl+Z and Ctrl+Y wait while a middle-button drag pulls a bone: the drag
// never writes into a restored step, and the state before it stays reachable.
TEST_F(UnitGestureWindowTest, HistoryKeysWaitForAMiddleButtonBoneDrag) {
    Bone* selected = skeletonWithSelection();
    ASSERT_NE(selected, nullptr);
    const std::vector<BoneState> initial = bones();
    const int step = unitHistory.currentStep;
    const std::array<double, 2> h = boneHandlePoint();
    moveTo(h[0], h[1]);
    press(2);
    ASSERT_EQ(UnitBone::record.handle, 0);
    dragTo(h[0] + 60, h[1], 4);
    ASSERT_EQ(unitHistory.currentStep, step + 1) << "the pulled child is one step";
    for (const int k : {GLFW_KEY_Z, GLFW_KEY_Y, GLFW_KEY_Z}) {
        keyStroke(k, GLFW_MOD_CONTROL);
        frames(1);
        EXPECT_EQ(unitHistory.currentStep, step + 1) << "no history move during the drag";
        dragTo(window().cursor[0] + 15, h[1], 2);
    }
    release(2);
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    const std::vector<BoneState> pulled = bones();
    EXPECT_EQ(pulled.size(), initial.size() + 1);
    key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_TRUE(bones() == initial) << "undo gives back the skeleton before the drag";
    key(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    EXPECT_TRUE(bones() == pulled) << "redo the one after it";
}

// Alt with a drag along the face's normal: the face region pushed out by the
// dragged height (left: the face's colours; right: the current colour), or
// carved in when dragged the other way; one undo step each.
TEST_F(UnitGestureWindowTest, TheFaceExtrudeWritesTheDraggedHeightInOneStep) {
    useTool(UnitToolId::Block);
    moveTo(kCentreX, kCentreY);
    const UnitPick hover = UnitData::pickState.hover;
    ASSERT_EQ(hover.kind, 1);
    const Vec3 n = hover.normal;
    const int a = std::fabs(n.x) > 0.5 ? 0 : std::fabs(n.y) > 0.5 ? 1 : 2;
    const int sign = (a == 0 ? n.x : a == 1 ? n.y : n.z) > 0 ? 1 : -1;
    const Vec3 face = zq::addVec(hover.hitCell, zq::scaleVec(n, 0.5));
    const std::array<double, 2> from = voxelPoint(face), to = voxelPoint(zq::addVec(face, n));
    const double dx = to[0] - from[0], dy = to[1] - from[1];  // one voxel along the normal
    currentUnit().colorIndex = 5;
    struct Case {
        int button;
        double voxels;  // along the normal
        int layers;     // written beyond (positive) or carved into (negative) the face
        short colour;   // of the new voxels
    } cases[] = {{0, 3, 3, 0}, {1, 2, 2, 5}, {0, -2, -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button) + ", " + std::to_string(c.voxels) + " voxels");
        freshDocument();
        useTool(UnitToolId::Block);
        currentUnit().colorIndex = 5;
        const int step = unitHistory.currentStep;
        moveTo(kCentreX, kCentreY);
        holdKey(GLFW_KEY_LEFT_ALT, true);
        press(c.button);
        dragTo(kCentreX + dx * c.voxels, kCentreY + dy * c.voxels, 6);
        release(c.button);
        holdKey(GLFW_KEY_LEFT_ALT, false);
        EXPECT_EQ(unitHistory.currentStep, step + 1);
        EXPECT_EQ(solid(), 16 * 16 * 16 + 16 * 16 * c.layers);
        // The first cube voxel beyond (or in) the face along the normal's axis.
        const int faceVoxel = sign > 0 ? 31 : 16;
        const Model& m = layer();
        int wrong = 0;
        for (int z = 0; z < 48; ++z)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x) {
                    const int v[3] = {x, y, z};
                    bool inFace = true;
                    for (int k = 0; k < 3; ++k)
                        if (k != a && (v[k] < 16 || v[k] > 31)) inFace = false;
                    const int along = (v[a] - faceVoxel) * sign;  // 1.. beyond the face, 0.. -15 inside it
                    bool expected = inFace && along <= 0 && along > -16;
                    if (c.layers > 0 && inFace && along >= 1 && along <= c.layers) expected = true;
                    if (c.layers < 0 && inFace && along <= 0 && along > c.layers) expected = false;
                    const int i = m.index(x, y, z);
                    const bool solidNow = m.state.data[i] >= 1;
                    wrong += solidNow != expected;
                    if (solidNow && along >= 1) wrong += m.color.data[i] != c.colour;
                }
        EXPECT_EQ(wrong, 0);
        key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
        EXPECT_EQ(solid(), 16 * 16 * 16) << "one undo";
    }
}

// A release that never arrives (the window's button record shows the button
// up) ends the gesture at the next frame as the release would.
TEST_F(UnitGestureWindowTest, AGestureWhoseReleaseNeverCameEndsAtTheNextFrame) {
    useTool(UnitToolId::Cut);
    const int step = unitHistory.currentStep;
    moveTo(kCentreX - 100, kCentreY);
    press(0);
    dragTo(kCentreX + 100, kCentreY, 8);
    ASSERT_TRUE(ViewGesture::held());
    window().mouseLeft.action = 0;
    frames(2);
    EXPECT_FALSE(ViewGesture::held());
    EXPECT_EQ(UnitCut::record.stroke.count(), 0);
    EXPECT_EQ(unitHistory.currentStep, step + 1) << "cut as at a release";
}
