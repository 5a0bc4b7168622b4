// The editor's one reset: whatever was under way (a lifted block with its
// arrow held, a stroke with its button held, an open pop-up, the layout
// tool's ghost in stage mode), afterwards every tool, controller and pop-up
// is as at start-up, nothing held was written to the document, and the
// editor edits as usual. Every field of the shell's, unit mode's and stage
// mode's editing records comes back to its start value, and the option
// windows fold up again.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/CoreData.h"
#include "app/CoreView.h"
#include "app/CtrlData.h"
#include "app/EditState.h"
#include "app/EditingReset.h"
#include "app/Popup.h"
#include "app/ShellState.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "document/HistoryStep.h"
#include "document/Unit.h"
#include "render/CoreRender.h"
#include "stage/StagAdd.h"
#include "stage/StagData.h"
#include "stage/StagPickState.h"
#include "support/UnitWindow.h"
#include "unit/UnitBlock.h"
#include "unit/UnitData.h"
#include "unit/UnitDraw.h"
#include "unit/UnitEditState.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitPrim.h"
#include "unit/UnitSelect.h"

namespace {

class EditingResetTest : public support::UnitWindowTest {};

// Field equality for the records' field types: floats bit for bit (the
// values come from the same initialisers), arrays element by element.
template <class T>
bool same(const T& a, const T& b) {
    // Record fields have types that one comparison can't serve, so the case is picked at compile
    // time; branches not taken are not compiled for that type.
    if constexpr (std::is_array_v<T>) {
        // Arrays are walked because `==` on two arrays would compare their addresses. The call
        // goes back into `same`, so an array of vectors or of arrays is handled too.
        for (std::size_t i = 0; i < std::extent_v<T>; ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    } else if constexpr (std::is_same_v<T, zq::Vec3> || std::is_same_v<T, zq::Quat> || std::is_same_v<T, zq::Pose>) {
        return std::memcmp(&a, &b, sizeof(T)) == 0;  // floats only, no padding
    } else if constexpr (std::is_same_v<T, ViewPose>) {
        // The view is compared member by member, since the bool beside the floats may leave
        // padding whose bytes mean nothing. A member added to `ViewPose` has to be added here as
        // well, or a change to it goes unnoticed.
        return same(a.rot, b.rot) && same(a.pos, b.pos) && same(a.pivot, b.pivot) && a.perspective == b.perspective;
    } else if constexpr (std::is_same_v<T, CtrlUtil::FileMenuState>) {
        // These three members are listed by hand, so a new one must be added here to be compared.
        return a.open == b.open && a.hovered == b.hovered && a.glow == b.glow;
    } else {
        // Other types need an `==` of their own. Pointers and shared pointers compare by address,
        // so a copy of a layer with equal voxels does not count as the same.
        return a == b;
    }
}

// One field of a record: how the test changes it, and whether it is back at
// its value in `expected` (a record that outlives the row) after the reset.
struct FieldRow {
    std::string name;
    std::function<void()> change;
    std::function<bool()> back;
};

// The type is spelled out at each call because it can't be deduced from a lambda passed as a
// `std::function`; for the array fields this also keeps the array type with its length.
template <class T>
FieldRow fieldRow(const char* name, T& field, const T& expected, std::function<void(T&)> change) {
    // The field and the expected value are held by reference, while the change is copied. The
    // expected value must therefore be an object of exactly this type that outlives the row: a
    // converted value would be a temporary, gone before `back` reads it.
    return {name, [&field, change] { change(field); }, [&field, &expected] { return same<T>(field, expected); }};
}

// Two places are asked, the editor's own pop-up records and ImGui's stack of open pop-ups. They
// can differ: a record may be filled before ImGui has shown it, and an ImGui pop-up need not have
// a record.
bool anyPopupUsed() {
    for (int i = 0; i < Popup::kCount; ++i)
        if (Popup::at(i)->body) return true;
    return ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
}

TEST_F(EditingResetTest, AnEditorMidGestureComesBackFresh) {
    // Each row starts a gesture and stops half-way, with `underWay` proving that there is
    // something for the reset to undo. The button is left down where the row's name says so.
    struct Row {
        const char* name;
        std::function<void()> begin;  // leaves the gesture under way
        std::function<bool()> underWay;
    };
    const Row rows[] = {
        {"lifted block, its arrow held",
         [] {
             liftCube();
             double at[2];
             // The place of the first axis's arrow is worked out on screen from the floating box,
             // so that the press lands on the arrow and the drag of 40 pixels moves the lifted
             // block.
             ASSERT_TRUE(arrowPoint(UnitSelect::record.selectParams.floatBox, 0, at));
             moveTo(at[0], at[1]);
             press(0);
             dragTo(at[0] + 40, at[1]);
         },
         [] { return UnitSelect::record.state == 1 && floatingLayer && UnitSelect::record.gizmo.handle >= 0; }},
        {"draw stroke, button held",
         [] {
             useTool(UnitToolId::Draw);
             moveTo(kCentreX, kCentreY);
             press(0);
             // The button is not let go after the drag, so the stroke still has its points and the
             // pick state its press when the reset comes.
             dragTo(kCentreX + 60, kCentreY + 20);
         },
         [] { return UnitDraw::record.stroke.count() > 0 && UnitData::pickState.press.valid; }},
        {"block stroke, button held",
         [] {
             useTool(UnitToolId::Block);
             moveTo(kCentreX, kCentreY);
             // A press alone is enough for this tool: it opens the step that the check looks for,
             // and the release that would finish it does not come before the reset.
             press(0);
         },
         [] { return UnitBlock::record.pressStep.valid(); }},
        {"prim preview placed, a question open",
         [] {
             // The click places the preview box and leaves a floating layer; the question is
             // opened on top of that, so the reset meets a tool's state and a pop-up together.
             useTool(UnitToolId::Prim);
             moveTo(kCentreX, kCentreY);
             click(0);
             Popup::openMessage(
                 Popup::alloc(), "question", "still there?", nullptr, [] {}, [] {});
             // The frames give the question the chance to be drawn, so that ImGui holds an open
             // pop-up as well as the editor's record.
             frames(2);
         },
         [] { return UnitPrim::record.boxPlaced && floatingLayer && anyPopupUsed(); }},
        {"layout ghost armed in stage mode, layer menu open",
         [] {
             UnitData::unitEdit.layerPanel.layerMenuIndex = 0;
             // Asking for a stage tool is enough to change mode: after the frames the check finds
             // the stage controller current. The layer menu index set just before belongs to unit
             // mode, so this row leaves state behind in both modes.
             CoreData::shell.pendingTool = stageTool(StageToolId::Add);
             frames(2);
             moveTo(kCentreX, kCentreY + 200);
             click(0);
         },
         [] {
             // The cast gives null for a tool of another type, which the check counts as not under
             // way instead of reading through it.
             const auto* add = dynamic_cast<const StagAdd*>(stageTool(StageToolId::Add));
             return CoreData::shell.currentController == controllerOfMode(1) && add && add->placement.armed;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new document for each row keeps what one gesture did from reaching the next.
        freshDocument();
        row.begin();
        // A fatal assertion inside the row's lambda leaves only that lambda. Without this check
        // the loop would go on with a gesture that was never set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(row.underWay()) << "the gesture is under way before the reset";
        // The hash is taken in the middle of the gesture and not before it: the reset must leave
        // the layer exactly as it finds it, neither finishing the gesture nor taking back what it
        // has already done.
        const std::uint64_t before = voxelHash(layer());

        resetEditingState();

        // No frame runs between the reset and these checks, so they see what the reset itself did.
        // Unit mode with its View tool is expected even from the row that ended in stage mode.
        EXPECT_EQ(CoreData::shell.currentController, controllerOfMode(0));
        EXPECT_EQ(CoreData::shell.pendingController, nullptr);
        EXPECT_EQ(CoreData::shell.currentTool, unitTool(UnitToolId::View));
        EXPECT_EQ(CoreData::shell.pendingTool, nullptr);
        EXPECT_EQ(floatingLayer, nullptr) << "what was held is dropped";
        EXPECT_EQ(voxelHash(layer()), before) << "and nothing of it written";
        // At rest the selection's state is -1, against 1 while a block is lifted, and the gizmo's
        // handle is -1, against 0 or more while an arrow is held.
        EXPECT_EQ(UnitSelect::record.state, -1);
        EXPECT_EQ(UnitSelect::record.gizmo.handle, -1);
        EXPECT_EQ(UnitDraw::record.stroke.count(), 0);
        EXPECT_FALSE(UnitBlock::record.pressStep.valid());
        EXPECT_FALSE(UnitPrim::record.boxPlaced);
        EXPECT_FALSE(dynamic_cast<const StagAdd*>(stageTool(StageToolId::Add))->placement.armed);
        EXPECT_FALSE(UnitData::pickState.press.valid);
        EXPECT_FALSE(ViewGesture::dragLatched());
        EXPECT_EQ(ViewGesture::pressedButton(), -1);
        EXPECT_FALSE(StagData::stagePick.press.valid);
        EXPECT_EQ(UnitData::unitEdit.layerPanel.layerMenuIndex, -1);
        EXPECT_FALSE(CoreView::isCameraAnimating());
        EXPECT_FALSE(anyPopupUsed());

        // The buttons still held reach the View tool, which writes nothing;
        // the block tool then adds as it does in a fresh editor.
        letGo();
        // The releases are passed on by running frames. If the reset had left a tool with its
        // press, this is where it would finish the stroke, which the pop-up and hash checks below
        // would show.
        frames(2);
        EXPECT_FALSE(anyPopupUsed()) << "no pop-up opens again";
        EXPECT_EQ(voxelHash(layer()), before);
        // The count is taken before the tool is chosen, so that a rise can come from the click
        // alone.
        const int solidBefore = solid();
        useTool(UnitToolId::Block);
        moveTo(kCentreX, kCentreY);
        click(0);
        EXPECT_GT(solid(), solidBefore) << "the block tool adds after the reset";
    }
}

// Each record is bound field by field: a field added to a record does not
// compile here until its row joins the table. Every row's change must move
// its field off the value the reset gives it, and the reset must bring each
// one back.
TEST_F(EditingResetTest, EveryFieldOfTheEditingRecordsComesBack) {
    freshDocument();
    using Id = UnitToolId;
    // The block tool serves as a changed value for the tool fields, being neither null nor the
    // View tool that the reset gives.
    CoreIF* block = unitTool(Id::Block);

    // The shell: as at start-up, with unit mode and its View tool current,
    // the view at its home pose and the pick buffers to be drawn again.
    ShellState shellAfter;
    // The home pose depends on the document's size, so it is worked out for a 48-voxel cube. The
    // rotation and position are replaced; the pivot and the perspective flag keep their start
    // values.
    const int box[3] = {48, 48, 48};
    const zq::Pose home = CoreView::getDefaultPose(box);
    shellAfter.view.rot = home.rot;
    shellAfter.view.pos = home.pos;
    shellAfter.currentTool = unitTool(Id::View);
    shellAfter.currentController = controllerOfMode(0);
    shellAfter.pickRedraw = true;
    const ShellState& e = shellAfter;
    // The names are references to the live fields, so a row's change reaches the shell itself.
    // They follow the order in which the members are declared, not the members' names: swapping
    // two members of the same type still compiles and binds the names the other way round.
    auto& [view, animTarget, animPivot, animFrames, currentTool, pendingTool, currentController, pendingController,
           changeWord, pickRedraw, pickRedrawForced, unitViewRedraw, frameWanted, unitOptions, stageOptions, gesture,
           dropPath, dropChoice, modeBarHover, pickerAtOpening, pickerEdited] = CoreData::shell;

    // A record built afresh supplies the expected values, so a changed start value in its
    // definition needs no second copy here.
    const UnitEditState unitAfter;
    const UnitEditState& u = unitAfter;
    auto& [brushSize, layerPreviewPose, floatingBase, floatingMirror, fileMenu, newFileSize, axisWidgetState,
           layerPanel, palettePanel, bonePanel, optionWindow] = UnitData::unitEdit;
    // The nested panels are unpacked in turn. Binding the outer record alone would not notice a
    // field added to one of its panels.
    auto& [layerMenuIndex, renameRequest, renameIndex, layerHover] = layerPanel;
    auto& [swatchHover, lineButtonHover, hoverRow, dragSource, pickerOpenColor, lineHue, lineStart, linePopupShown,
           pickerStep, pickerPopup] = palettePanel;
    auto& [boneTemplateIndex, boneWindowSize, boneIkIndex, boneIkBone] = bonePanel;
    auto& [collapseOnce, height, shownAngles, shownRotation, anglesShown] = optionWindow;

    // The stage's names carry a prefix because both modes have a file menu, a file size and an
    // axis widget, and the bindings share one scope.
    const StageEditState stageAfter;
    const StageEditState& t = stageAfter;
    auto& [stageFileMenu, stageNewFileSize, stageAxisWidgetState, stageHoveredUnit, stageDragUnit,
           stageOptionCollapse, stageOptionWidth, stageOptionHeight, stageAnglesKnown, stageAngleRef, stageAngles] =
        StagData::stageEdit;

    // These values differ from the start values in every field they are used for; the quaternion
    // is of unit length, since 0.36 + 0.64 = 1, so it is a proper rotation.
    const zq::Vec3 v(1, 2, 3);
    const zq::Quat q = {0, 0.6f, 0, 0.8f};
    const zq::Pose moved = {q, v};
    const std::array<float, 4> pickerColour = {1, 1, 1, 1};
    // The empty pointer is a named object because the row keeps a reference to it.
    const std::shared_ptr<Model> noLayer;
    // Only the address of this bone is used, as something other than the start value. It is
    // declared before the table and lives through the reset, which must have replaced the pointer
    // by the time the bone goes.
    const Bone bone;
    // The color picker's step has a hand-written row because it is not compared with a fresh one:
    // its change opens a step on the unit's history, and being back means that no step is open.
    // The other rows compare the field with its expected value.
    const std::vector<FieldRow> rows = {
        fieldRow<ViewPose>("view", view, e.view, [&](ViewPose& f) { f = {q, v, v, false}; }),
        fieldRow<zq::Pose>("animTarget", animTarget, e.animTarget, [&](zq::Pose& f) { f = moved; }),
        fieldRow<zq::Vec3>("animPivot", animPivot, e.animPivot, [&](zq::Vec3& f) { f = v; }),
        fieldRow<int>("animFrames", animFrames, e.animFrames, [](int& f) { f = 7; }),
        fieldRow<CoreIF*>("currentTool", currentTool, e.currentTool, [&](CoreIF*& f) { f = block; }),
        fieldRow<CoreIF*>("pendingTool", pendingTool, e.pendingTool, [&](CoreIF*& f) { f = block; }),
        fieldRow<CtrlIF*>("currentController", currentController, e.currentController,
                          [](CtrlIF*& f) { f = controllerOfMode(1); }),
        fieldRow<CtrlIF*>("pendingController", pendingController, e.pendingController,
                          [](CtrlIF*& f) { f = controllerOfMode(1); }),
        fieldRow<int>("changeWord", changeWord, e.changeWord, [](int& f) { f = 46; }),
        fieldRow<bool>("pickRedraw", pickRedraw, e.pickRedraw, [](bool& f) { f = false; }),
        fieldRow<bool>("pickRedrawForced", pickRedrawForced, e.pickRedrawForced, [](bool& f) { f = true; }),
        fieldRow<bool>("unitViewRedraw", unitViewRedraw, e.unitViewRedraw, [](bool& f) { f = true; }),
        fieldRow<bool>("frameWanted", frameWanted, e.frameWanted, [](bool& f) { f = true; }),
        fieldRow<UnitViewOptions>("unitOptions", unitOptions, e.unitOptions,
                                  [](UnitViewOptions& f) { f = {0, 1, 5}; }),
        fieldRow<StageOptions>("stageOptions", stageOptions, e.stageOptions,
                               [](StageOptions& f) { f = {1, 0, {1}}; }),
        fieldRow<GestureState>("gesture", gesture, e.gesture,
                               [&](GestureState& f) { f = {block, 1, {0, &UnitData::pickState, block, true, true}}; }),
        fieldRow<char[512]>("dropPath", dropPath, e.dropPath, [](char(&f)[512]) { std::strcpy(f, "dropped.zvr"); }),
        fieldRow<int>("dropChoice", dropChoice, e.dropChoice, [](int& f) { f = 1; }),
        fieldRow<bool[2]>("modeBarHover", modeBarHover, e.modeBarHover, [](bool(&f)[2]) { f[1] = true; }),
        fieldRow<float[4]>("pickerAtOpening", pickerAtOpening, e.pickerAtOpening, [](float(&f)[4]) { f[2] = 0.5f; }),
        fieldRow<float[4]>("pickerEdited", pickerEdited, e.pickerEdited, [](float(&f)[4]) { f[3] = 0.5f; }),

        fieldRow<int>("brushSize", brushSize, u.brushSize, [](int& f) { f = 8; }),
        fieldRow<zq::Pose>("layerPreviewPose", layerPreviewPose, u.layerPreviewPose, [&](zq::Pose& f) { f = moved; }),
        fieldRow<std::shared_ptr<Model>>("floatingBase", floatingBase, u.floatingBase,
                                         [](std::shared_ptr<Model>& f) { f = currentUnit().currentLayer(); }),
        fieldRow<int>("floatingMirror", floatingMirror, u.floatingMirror, [](int& f) { f = 5; }),
        fieldRow<CtrlUtil::FileMenuState>("fileMenu", fileMenu, u.fileMenu,
                                          [](CtrlUtil::FileMenuState& f) { f = {true, true, 2}; }),
        fieldRow<int>("newFileSize", newFileSize, u.newFileSize, [](int& f) { f = 64; }),
        fieldRow<int>("axisWidgetState", axisWidgetState, u.axisWidgetState, [](int& f) { f = 2; }),
        fieldRow<int>("layerMenuIndex", layerMenuIndex, u.layerPanel.layerMenuIndex, [](int& f) { f = 0; }),
        fieldRow<int>("renameRequest", renameRequest, u.layerPanel.renameRequest, [](int& f) { f = 0; }),
        fieldRow<int>("renameIndex", renameIndex, u.layerPanel.renameIndex, [](int& f) { f = 0; }),
        fieldRow<unsigned char[UnitEditState::kLayerRows]>("layerHover", layerHover, u.layerPanel.layerHover,
                                                           [](auto& f) { f[19] = 1; }),
        fieldRow<unsigned char[UnitEditState::kPaletteSwatches]>(
            "swatchHover", swatchHover, u.palettePanel.swatchHover, [](auto& f) { f[511] = 1; }),
        fieldRow<unsigned char>("lineButtonHover", lineButtonHover, u.palettePanel.lineButtonHover,
                                [](unsigned char& f) { f = 1; }),
        fieldRow<int>("hoverRow", hoverRow, u.palettePanel.hoverRow, [](int& f) { f = 8; }),
        fieldRow<int>("dragSource", dragSource, u.palettePanel.dragSource, [](int& f) { f = 3; }),
        fieldRow<float[4]>("pickerOpenColor", pickerOpenColor, u.palettePanel.pickerOpenColor,
                           [](float(&f)[4]) { f[0] = 0.25f; }),
        fieldRow<int>("lineHue", lineHue, u.palettePanel.lineHue, [](int& f) { f = 4; }),
        fieldRow<int>("lineStart", lineStart, u.palettePanel.lineStart, [](int& f) { f = 16; }),
        fieldRow<bool>("linePopupShown", linePopupShown, u.palettePanel.linePopupShown, [](bool& f) { f = true; }),
        {"pickerStep", [&] { pickerStep = UnitStep(unitHistory); }, [&] { return !pickerStep.isOpen(); }},
        fieldRow<unsigned>("pickerPopup", pickerPopup, u.palettePanel.pickerPopup, [](unsigned& f) { f = 7; }),
        fieldRow<int>("boneTemplateIndex", boneTemplateIndex, u.bonePanel.boneTemplateIndex, [](int& f) { f = 0; }),
        fieldRow<std::array<int, 2>>("boneWindowSize", boneWindowSize, u.bonePanel.boneWindowSize,
                                     [](std::array<int, 2>& f) { f = {300, 400}; }),
        fieldRow<int>("boneIkIndex", boneIkIndex, u.bonePanel.boneIkIndex, [](int& f) { f = 2; }),
        fieldRow<const Bone*>("boneIkBone", boneIkBone, u.bonePanel.boneIkBone,
                              [&](const Bone*& f) { f = &bone; }),
        fieldRow<unsigned char>("collapseOnce", collapseOnce, u.optionWindow.collapseOnce,
                                [](unsigned char& f) { f = 0; }),
        fieldRow<int>("height", height, u.optionWindow.height, [](int& f) { f = 321; }),
        fieldRow<zq::Vec3>("shownAngles", shownAngles, u.optionWindow.shownAngles, [&](zq::Vec3& f) { f = v; }),
        fieldRow<zq::Quat>("shownRotation", shownRotation, u.optionWindow.shownRotation, [&](zq::Quat& f) { f = q; }),
        fieldRow<bool>("anglesShown", anglesShown, u.optionWindow.anglesShown, [](bool& f) { f = true; }),

        fieldRow<CtrlUtil::FileMenuState>("stageFileMenu", stageFileMenu, t.stageFileMenu,
                                          [](CtrlUtil::FileMenuState& f) { f = {true, false, 1}; }),
        fieldRow<int>("stageNewFileSize", stageNewFileSize, t.stageNewFileSize, [](int& f) { f = 8; }),
        fieldRow<int>("stageAxisWidgetState", stageAxisWidgetState, t.stageAxisWidgetState, [](int& f) { f = 1; }),
        fieldRow<int>("stageHoveredUnit", stageHoveredUnit, t.stageHoveredUnit, [](int& f) { f = 0; }),
        fieldRow<int>("stageDragUnit", stageDragUnit, t.stageDragUnit, [](int& f) { f = 2; }),
        fieldRow<bool>("stageOptionCollapse", stageOptionCollapse, t.stageOptionCollapse, [](bool& f) { f = false; }),
        fieldRow<int>("stageOptionWidth", stageOptionWidth, t.stageOptionWidth, [](int& f) { f = 300; }),
        fieldRow<int>("stageOptionHeight", stageOptionHeight, t.stageOptionHeight, [](int& f) { f = 250; }),
        fieldRow<bool>("stageAnglesKnown", stageAnglesKnown, t.stageAnglesKnown, [](bool& f) { f = true; }),
        fieldRow<zq::Quat>("stageAngleRef", stageAngleRef, t.stageAngleRef, [&](zq::Quat& f) { f = q; }),
        fieldRow<zq::Vec3>("stageAngles", stageAngles, t.stageAngles, [&](zq::Vec3& f) { f = v; }),

        // Beside the records: the floating layer is the document's, the open
        // ground colour picker's colour the render panel's.
        fieldRow<std::shared_ptr<Model>>("floatingLayer", floatingLayer, noLayer,
                                         [](std::shared_ptr<Model>& f) { f = std::make_shared<Model>(); }),
        fieldRow<std::array<float, 4>>("groundColorBackup", CoreRender::shared.groundColorBackup, pickerColour,
                                       [](std::array<float, 4>& f) { f = {0.1f, 0.2f, 0.3f, 1}; }),
    };
    // All fields are changed before the single reset, so one reset has to bring them all back
    // together, with no frame in between to act on a pending tool or a changed flag.
    for (const FieldRow& row : rows) {
        row.change();
        // A row whose change equals the start value would pass without testing anything. If the
        // unit's new file size were to start at 64, say, the row that sets 64 would fail here and
        // ask for another value.
        EXPECT_FALSE(row.back()) << row.name << ": the change moves the field";
    }

    resetEditingState();

    // The fields are read straight after the reset, because a frame could already use up a flag
    // such as `pickRedraw`.
    for (const FieldRow& row : rows) EXPECT_TRUE(row.back()) << row.name << " comes back";
    // The editor runs on as usual from there.
    frames(2);
    // The new document puts aside what the changed fields may have meant for the old one; the
    // block tool must then add voxels as in an ordinary session.
    freshDocument();
    useTool(UnitToolId::Block);
    const int solidBefore = solid();
    moveTo(kCentreX, kCentreY);
    click(0);
    EXPECT_GT(solid(), solidBefore);
}

// Each mode's option window starts folded up; unfolded, it folds up again
// at its first display after the reset.
TEST_F(EditingResetTest, TheOptionWindowsFoldUpAgain) {
    // Both modes name their window "option", so ImGui keeps one window and one folded state for
    // them; each mode has to fold it by itself.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "stage mode" : "unit mode");
        freshDocument();
        // A null controller means no change of mode, so the unit row stays in the mode that a
        // fresh document starts in.
        CoreData::shell.pendingController = mode ? controllerOfMode(1) : nullptr;
        frames(3);
        ASSERT_EQ(CoreData::shell.currentController, controllerOfMode(mode));
        ImGuiWindow* option = ImGui::FindWindowByName("option");
        ASSERT_NE(option, nullptr);
        ImGui::SetWindowCollapsed("option", false);
        // The frames also show that the window stays unfolded once the user has opened it: the
        // folding belongs to the first display and must not be repeated at later ones.
        frames(2);
        ASSERT_FALSE(option->Collapsed) << "unfolded before the reset";

        resetEditingState();
        // The reset goes back to unit mode and clears any pending controller, so stage mode has to
        // be asked for again, after the reset, before its window is displayed.
        CoreData::shell.pendingController = mode ? controllerOfMode(1) : nullptr;
        frames(3);
        EXPECT_TRUE(option->Collapsed);
    }
}

}  // namespace
