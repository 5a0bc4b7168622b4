// Typed numbers in the real window, a key a frame or pasted (all at once): a
// field whose panel clamps clamps any number, however far out (the stage
// layout panel, the bone window's IK limits); a drag or slider keeps a
// number typed into it as typed (the render panels, the reference picture's
// opacity, with the modifier set by the test); a number beyond the float
// range is the largest float, and "inf" changes nothing. As a person types:
// a double click and keys open and fill a drag, and no real click opens the
// slider. Integer fields read their text past 32 bits and clamp it, without
// a window (every kind of integer field) and in the panels' real fields.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "document/HistoryStep.h"
#include "document/Stage.h"
#include "render/CoreRender.h"
#include "support/DrawFixtures.h"
#include "support/EditorWindow.h"
#include "support/XInput.h"
#include "unit/UnitBone.h"
#include "unit/UnitBonePanel.h"
#include "zq/Quat.h"

#include <array>
#include <climits>
#include <cmath>
#include <limits>

#include "app/NumberField.h"
#include "support/ImGuiHarness.h"
#include "unit/UnitLayer.h"
#include "unit/UnitSelect.h"

namespace {

using support::XInput;

// The kinds of integer field, each drawn at the top of a window.
enum class IntField { Input, Input2, Drag };

void drawIntField(IntField kind, int v[2]) {
    if (kind == IntField::Input) NumberField::inputInt("##input", v[0], 1, 10);
    if (kind == IntField::Input2) NumberField::inputInt2("##input2", v);
    if (kind == IntField::Drag) NumberField::dragInt("##drag", v[0], 1, -181, 181, "yaw = %d");
}

// Opens the text of the field `draw` draws at the top of a window, with no
// window system, and types `text` into it: in one frame, or a character a
// frame (each prefix of the number then comes to the field on the way).
template <class Draw>
void typeIntoField(Draw draw, const std::string& text, bool aCharacterAFrame = false) {
    ImGuiHarness gui;
    auto frame = [&](bool focus) {
        gui.newFrame();
        ImGui::Begin("fields");
        if (focus) ImGui::SetKeyboardFocusHere();
        draw();
        ImGui::End();
        gui.endFrame();
    };
    auto textOpen = [] { return GImGui->ActiveId != 0 && GImGui->InputTextState.ID == GImGui->ActiveId; };
    frame(true);
    for (int i = 0; i < 3 && !textOpen(); ++i) frame(false);
    EXPECT_TRUE(textOpen()) << "the field's text is open";
    if (!aCharacterAFrame) {
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame(false);
        return;
    }
    for (char c : text) {
        ImGui::GetIO().AddInputCharacter((unsigned char)c);
        frame(false);
    }
}

// The values of a field of that kind, at first {48, 7}, after `text` came
// into its (first) text in one frame.
std::array<int, 2> typedIntoIntField(IntField kind, const char* text) {
    int v[2] = {48, 7};
    typeIntoField([&] { drawIntField(kind, v); }, text);
    return {v[0], v[1]};
}

// A number past the 32-bit range clamps to it (read as 32 bits it would wrap:
// 3000000000 to -1294967296, 4294967344 back to the 48 the field held), in
// an input, a pair of inputs and a drag alike; the drag's range bounds only
// the drag.
TEST(NumberFieldTextTest, IntegersTypedPastThe32BitRangeClamp) {
    const std::string fortyNines(40, '9');
    const struct {
        std::string text;
        int kept;
    } cases[] = {
        {"3000000000", INT_MAX},  {"99999999999", INT_MAX},  {"4294967344", INT_MAX},
        {"-3000000000", INT_MIN}, {fortyNines, INT_MAX},     {"-" + fortyNines, INT_MIN},
        {"2147483647", INT_MAX},  {"-2147483648", INT_MIN},  {"500", 500},
        {"-12", -12},
    };
    for (IntField kind : {IntField::Input, IntField::Input2, IntField::Drag})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text + (kind == IntField::Input ? " input" : kind == IntField::Input2 ? " pair" : " drag"));
            const std::array<int, 2> v = typedIntoIntField(kind, c.text.c_str());
            EXPECT_EQ(v[0], c.kept);
            EXPECT_EQ(v[1], 7) << "the second number is left alone";
        }
}

// The kinds of floating-point field: a float input (unbounded, and bounded
// as a document value's field is), three floats, a double, a drag and a
// slider (both open for typing here).
enum class FloatField { Input, Bounded, Input3, Double, Drag, Slider };

const char* fieldName(FloatField kind) {
    static const char* names[] = {"input", "bounded", "three", "double", "drag", "slider"};
    return names[int(kind)];
}

// The first value of a field of that kind, at first 48 (the others 7), after
// `text` was typed into its first text; others7 says whether the others kept 7.
double typedIntoFloatField(FloatField kind, const std::string& text, bool aCharacterAFrame, bool* others7) {
    float f[3] = {48, 7, 7};
    double d = 48;
    typeIntoField(
        [&] {
            if (kind == FloatField::Input) NumberField::inputFloat("##input", f[0], 1, 10, "%.1f");
            if (kind == FloatField::Bounded) NumberField::inputFloat("##bounded", f[0], 1, 10, "%.1f", 1e6);
            if (kind == FloatField::Input3) NumberField::inputFloat3("##input3", f, "%.1f");
            if (kind == FloatField::Double) NumberField::inputDouble("##double", d, 1, 10, "%.3f");
            if (kind == FloatField::Drag) NumberField::dragFloat("##drag", f[0], 0.01f, 0, 1, "%.2f");
            if (kind == FloatField::Slider) NumberField::sliderFloat("##slider", f[0], 0, 1, "%.2f");
        },
        text, aCharacterAFrame);
    *others7 = f[1] == 7 && f[2] == 7;
    return kind == FloatField::Double ? d : f[0];
}

// A number in digits past the type's range is as far out as the type goes:
// its largest value, with the number's sign, which a panel then clamps like
// any other large number. It used to be ignored, so that "1e40" typed a
// key a frame kept the 10000 of "1e4". "inf" and "nan" are still ignored,
// and a field bounded for a document value takes no number past its bound.
TEST(NumberFieldTextTest, NumbersPastTheFloatRangeAreTheLargestFloat) {
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    constexpr double kDoubleMax = std::numeric_limits<double>::max();
    const std::string fortyNines(40, '9');
    const struct {
        std::string text;
        double asFloat, asDouble;  // what an unbounded field of each type takes
        double bounded;            // what the bounded float field (1e6) keeps, typed a key a frame
    } cases[] = {
        {"1e40", kFloatMax, 1e40, 10000},        {"-1e40", -kFloatMax, -1e40, -10000},
        {"5e40", kFloatMax, 5e40, 50000},        {"1e39", kFloatMax, 1e39, 1000},
        {fortyNines, kFloatMax, 1e40, 999999},   {"1e400", kFloatMax, kDoubleMax, 10000},
        {"-1e400", -kFloatMax, -kDoubleMax, -10000}, {"1e38", 1e38, 1e38, 1000},
        {"inf", 48, 48, 48},                     {"-inf", 48, 48, 48},
        {"nan", 48, 48, 48},                     {"250", 250, 250, 250},
    };
    for (FloatField kind : {FloatField::Input, FloatField::Bounded, FloatField::Input3, FloatField::Double,
                            FloatField::Drag, FloatField::Slider})
        for (const auto& c : cases)
            for (bool aCharacterAFrame : {false, true}) {
                // A three-number field takes no exponent, and the text of a
                // drag or slider holds 31 characters: each kind gets the
                // texts it can hold.
                if (kind == FloatField::Input3 && c.text.find('e') != std::string::npos) continue;
                if ((kind == FloatField::Drag || kind == FloatField::Slider) && c.text.size() > 31) continue;
                SCOPED_TRACE(c.text + " " + fieldName(kind) + (aCharacterAFrame ? ", a key a frame" : ", at once"));
                bool others7 = false;
                const double got = typedIntoFloatField(kind, c.text, aCharacterAFrame, &others7);
                double want = kind == FloatField::Double ? c.asDouble : c.asFloat;
                if (kind == FloatField::Bounded) want = aCharacterAFrame ? c.bounded : std::fabs(c.asFloat) <= 1e6 ? c.asFloat : 48;
                if (kind == FloatField::Double)
                    EXPECT_DOUBLE_EQ(got, want);
                else
                    EXPECT_FLOAT_EQ(float(got), float(want));
                EXPECT_TRUE(others7) << "the other numbers are left alone";
            }
}

// How the characters of a number arrive.
enum class Typed { KeyAFrame, Pasted };

class NumberFieldTest : public support::EditorWindowTest {
protected:
    void TearDown() override {
        if (!opened) return;
        letGoOfTheField();
        XInput::releaseAll();
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
        CoreData::shell.pendingTool = unitTool(UnitToolId::View);
        CoreData::shell.pendingController = controllerOfMode(0);
        frames(2);
        CoreRender::waitIdle();
    }

    // A click between the side window and the view, where nothing is.
    static void letGoOfTheField() {
        moveTo(214, 400, 1);
        click(0);
    }
    // Types `text` into the field at `s`, then lets go of the field.
    static void enter(const ItemSpot& s, const char* text, Typed how) {
        if (how == Typed::KeyAFrame) {
            typeInto(s, text);
        } else {
            moveTo(s.x, s.y, 1);
            click(0);
            ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "a text field took the click";
            paste(text);
        }
        letGoOfTheField();
        ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    }
    // Ctrl+V into the active text field with `text` on the clipboard: the
    // field gets the whole number in one frame (typed keys reach it a frame
    // a key, so every prefix of the number is taken on the way).
    static void paste(const char* text) {
        ImGui::SetClipboardText(text);
        XInput::key(GLFW_KEY_LEFT_CONTROL, true);
        XInput::stroke(GLFW_KEY_V);
        XInput::key(GLFW_KEY_LEFT_CONTROL, false);
        frames(2);
    }
    // The drag or slider at `s` made a text field, then `text` pasted into
    // it. A drag becomes one at a double click. A slider becomes one
    // at a click with Ctrl, which the editor's shell hands to ImGui only
    // while ImGui takes the keyboard: the Ctrl is given to ImGui here for
    // the frame of the click.
    static void typeIntoDrag(const ItemSpot& s, const char* text, bool slider, Typed how = Typed::Pasted) {
        moveTo(s.x, s.y, 1);
        support::DoubleClickAtAnyPace anyPace;
        for (int clicks = slider ? 1 : 2; clicks > 0; --clicks) {
            XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
            if (slider) ImGui::GetIO().KeyCtrl = true;
            frames(1);
            XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
            frames(1);
        }
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the click made a text field of it";
        if (how == Typed::Pasted) {
            paste(text);
        } else {
            XInput::type(text);
            frames(2);
        }
        letGoOfTheField();
    }
    // A point over item `id` of window `window`, sought from xStart in steps
    // smaller than the item.
    static ItemSpot spotOf(const char* window, ImGuiID id, float xStart, float xStep) {
        if (!hoverItem(window, id, xStart, xStep, 8)) return {0, 0, 0};
        return {id, MainWindow::instance().cursor[0], MainWindow::instance().cursor[1]};
    }

    static Stage& stage() { return *stageHistory.current(); }
    // A new document in stage mode with the move tool and one copy of the
    // default cube at the origin, selected.
    static void oneSelectedCopy() {
        CtrlUtil::newDocument(nullptr);
        support::makeDefaultCube(**stage().currentUnit());
        CoreData::shell.pendingController = controllerOfMode(1);
        frames(2);
        openKeptStep(stageHistory);
        stage().insertLayout(-1);
        stage().currentLayout()->assign(*stage().currentUnit(), zq::Transform(), "");
        controllerOfMode(1)->reset();
        CoreData::shell.pendingTool = stageTool(StageToolId::Move);
        frames(3);
        stage().layoutIndex = 0;
        frames(2);
    }
    // The render tool's canvas made small, so that passes take little of
    // each frame; its size goes back when the test ends.
    struct SmallCanvas {
        CoreRender& render = *dynamic_cast<CoreRender*>(unitTool(UnitToolId::Render));
        const int saved[2] = {render.canvasSize[0], render.canvasSize[1]};
        SmallCanvas() { render.canvasSize[0] = render.canvasSize[1] = 64; }
        ~SmallCanvas() {
            render.canvasSize[0] = saved[0];
            render.canvasSize[1] = saved[1];
        }
    };
    // A fresh unit with a reference picture loaded, and the option window's
    // opacity slider on show at s.
    static void showOpacitySlider(ItemSpot& s) {
        ASSERT_NO_FATAL_FAILURE(freshUnitWith(UnitToolId::View));
        Unit::RefImage& ref = currentUnit().refImage;
        auto pixels = std::make_shared<zq::Mem2<zq::Col4>>(4, 4);
        pixels->fill({200, 100, 50, 255});
        ref.pixels = pixels;
        ref.texture = std::make_shared<zq::Texture>();
        const int size[2] = {4, 4};
        ASSERT_TRUE(ref.texture->set(pixels->data, size, 4));
        ImGui::SetWindowCollapsed("option", false);
        frames(2);
        const ImGuiWindow* option = findWindow("option");
        ASSERT_NE(option, nullptr);
        const ImGuiID basic = ImHashStr("basic", 0, ImHashStr("OptionTabs", 0, option->ID));
        s = spotOf("option", ImHashStr("##alpha refimg", 0, basic), 4, 20);
        ASSERT_NE(s.id, 0u) << "the slider is on show";
    }
};

// The move tool's panel: X within -1500 .. 1500, the scale within 0.2 .. 5.
TEST_F(NumberFieldTest, LayoutNumbersAreClampedHoweverFarOut) {
    enum Field { kX = 0, kScale = 4 };
    const struct {
        Field field;
        const char* text;
        Typed how;
        float kept;
    } cases[] = {
        {kX, "1600", Typed::KeyAFrame, 1500},    {kX, "1e7", Typed::KeyAFrame, 1500},
        {kX, "1e7", Typed::Pasted, 1500},        {kX, "-1e7", Typed::Pasted, -1500},
        {kX, "-40", Typed::Pasted, -40},         {kX, "1e39", Typed::Pasted, 1500},
        {kX, "-40", Typed::Pasted, -40},         {kX, "-1e40", Typed::KeyAFrame, -1500},
        {kX, "inf", Typed::Pasted, -1500},
        {kScale, "1e7", Typed::KeyAFrame, 5},    {kScale, "0.01", Typed::Pasted, 0.2f},
        {kScale, "-1e30", Typed::Pasted, 0.2f},  {kScale, "3", Typed::Pasted, 3},
        {kScale, "1e39", Typed::Pasted, 5},
    };
    ASSERT_NO_FATAL_FAILURE(oneSelectedCopy());
    const std::vector<ItemSpot> fields = column("##side_layout", 40, 2);
    ASSERT_GE(fields.size(), 5u) << "X, Y, Z, angle and scale";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.how == Typed::Pasted ? " pasted" : " a key a frame"));
        ASSERT_NO_FATAL_FAILURE(enter(fields[c.field], c.text, c.how));
        const zq::Transform& t = stage().layouts.data[0].transform;
        EXPECT_FLOAT_EQ(c.field == kX ? t.pos.x : t.scale.x, c.kept);
    }
}

// The panels' integer fields, typed into a key a frame and left with Enter:
// a number past 32 bits is read whole and clamped to the 32-bit range
// before the panel's own rule, where it used to wrap around (3000000000 as
// a voxel size gave the minimum, 8). A layer's voxel size is then held to
// 8 .. 512; its shift keeps the clamped number; a layout's angle is wrapped
// by whole turns (2147483647 is 127, -2147483648 is -128); a light's yaw, a
// drag, keeps what is typed into it.
TEST_F(NumberFieldTest, IntegerFieldsReadNumbersPast32BitsWhole) {
    const SmallCanvas small;
    CoreRender& render = small.render;
    // The select tool's box fields bound a typed edge to a million voxels
    // from the layer's centre (beyond a layer's 512), so that a box's
    // position plus its size stays an integer; a moved block keeps a voxel
    // in the layer.
    enum class Panel { LayerSize, LayerShift, LayoutAngle, LightYaw, SelectFrom, SelectTo, SelectMove };
    const struct {
        Panel panel;
        const char* text;
        int kept;
    } cases[] = {
        {Panel::LayerSize, "3000000000", 512},      {Panel::LayerSize, "4294967304", 512},
        {Panel::LayerShift, "99999999999", INT_MAX}, {Panel::LayoutAngle, "99999999999", 127},
        {Panel::LayoutAngle, "3000000000", 127},     {Panel::LayoutAngle, "-3000000000", -128},
        {Panel::LightYaw, "99999999999", INT_MAX},   {Panel::LightYaw, "-3000000000", INT_MIN},
        {Panel::SelectTo, "99999999999", 1 << 20},   {Panel::SelectFrom, "-99999999999", -(1 << 20)},
        {Panel::SelectMove, "99999999999", 47 - 16},  // kept in the layer by its first voxel
    };
    // Each panel is opened once, for its first case.
    enum class Opened { None, LayerTool, Layout, RenderTool, Selection, PastedBlock } opened = Opened::None;
    auto open = [&](Opened panel) {
        if (opened == panel) return;
        if (panel == Opened::LayerTool) freshUnitWith(UnitToolId::Layer);
        if (panel == Opened::Layout) oneSelectedCopy();
        if (panel == Opened::RenderTool) freshUnitWith(UnitToolId::Render);
        if (panel == Opened::Selection || panel == Opened::PastedBlock) {
            // The default cube (16 voxels from 16 in a 48 layer) selected by
            // a right click, and for a block copied and pasted where it was.
            freshUnitWith(UnitToolId::Select);
            const std::array<int, 4> view = MainWindow::getViewRect();
            moveTo(view[0] + view[2] / 2.0, view[1] + view[3] / 2.0);
            click(GLFW_MOUSE_BUTTON_RIGHT);
            ASSERT_EQ(UnitSelect::record.state, 0);
            if (panel == Opened::PastedBlock) {
                key(GLFW_KEY_C, GLFW_MOD_CONTROL);
                key(GLFW_KEY_V, GLFW_MOD_CONTROL);
                ASSERT_EQ(UnitSelect::record.state, 1);
            }
        }
        opened = panel;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int axisX = 0, firstLight = 0;
        ItemSpot field{0, 0, 0};
        std::function<int()> value;
        switch (c.panel) {
            case Panel::LayerSize:
            case Panel::LayerShift: {
                ASSERT_NO_FATAL_FAILURE(open(Opened::LayerTool));
                const ImGuiWindow* side2 = findWindow("##side2");
                ASSERT_NE(side2, nullptr);
                const bool size = c.panel == Panel::LayerSize;
                const char* label = size ? "##edit_layer size" : "##edit_layer offset";
                field = spotOf("##side2", ImHashStr(label, 0, ImHashData(&axisX, sizeof axisX, side2->ID)), 30, 1e4f);
                value = [size] { return size ? UnitLayer::record.size[0] : UnitLayer::record.offset[0]; };
                break;
            }
            case Panel::LayoutAngle: {
                ASSERT_NO_FATAL_FAILURE(open(Opened::Layout));
                const std::vector<ItemSpot> fields = column("##side_layout", 40, 2);
                ASSERT_GE(fields.size(), 5u) << "X, Y, Z, angle and scale";
                field = fields[3];
                value = [] { return int(stage().layouts.data[0].transform.rot.y); };
                break;
            }
            case Panel::SelectFrom:
            case Panel::SelectTo:
            case Panel::SelectMove: {
                const bool move = c.panel == Panel::SelectMove;
                ASSERT_NO_FATAL_FAILURE(open(move ? Opened::PastedBlock : Opened::Selection));
                const ImGuiWindow* side2 = findWindow("##side2");
                ASSERT_NE(side2, nullptr);
                const bool from = c.panel == Panel::SelectFrom;
                const char* label = move ? "##edit_select move" : from ? "##edit_select rect0" : "##edit_select rect1";
                field = spotOf("##side2", ImHashStr(label, 0, ImHashData(&axisX, sizeof axisX, side2->ID)),
                               from || move ? 30 : 118, 1e4f);
                value = [move, from] {
                    const SelectParams& p = UnitSelect::record.selectParams;
                    if (move) return p.floatBox[0] - p.selBox[0];
                    return (from ? p.selBox[0] : p.selBox[0] + p.selBox[3]) - 24;
                };
                break;
            }
            case Panel::LightYaw: {
                ASSERT_NO_FATAL_FAILURE(open(Opened::RenderTool));
                ASSERT_GE(render.lights.count(), 1);
                const ImGuiWindow* side = ImGui::FindWindowByName("##side");
                ASSERT_NE(side, nullptr);
                const ImGuiID yaw = ImHashStr("##latitude", 0, ImHashData(&firstLight, sizeof firstLight, side->ID));
                field = spotOf("##side", yaw, 135, 1e4f);
                value = [&] { return render.lights.data[0].yaw; };
                break;
            }
        }
        ASSERT_NE(field.id, 0u) << "the field is on show";
        if (c.panel == Panel::LightYaw) {
            ASSERT_NO_FATAL_FAILURE(typeIntoDrag(field, c.text, false, Typed::KeyAFrame));
        } else {
            ASSERT_NO_FATAL_FAILURE(typeInto(field, c.text));
            XInput::stroke(GLFW_KEY_ENTER);
            frames(3);
            ASSERT_FALSE(ImGui::GetIO().WantTextInput) << "Enter let go of the field";
        }
        EXPECT_EQ(value(), c.kept);
    }
}

// The unit option window's camera tab: the view's X takes any number,
// brought within a million either way; typed a key a frame, "1e40" passes
// "1e4" on the way and ends at the million all the same.
TEST_F(NumberFieldTest, ViewNumbersAreClampedHoweverFarOut) {
    const struct {
        const char* text;
        Typed how;
        float kept;
    } cases[] = {
        {"250", Typed::Pasted, 250},      {"1e7", Typed::Pasted, 1e6f},     {"-1e30", Typed::Pasted, -1e6f},
        {"1e7", Typed::KeyAFrame, 1e6f},  {"250", Typed::Pasted, 250},      {"1e39", Typed::Pasted, 1e6f},
        {"250", Typed::Pasted, 250},      {"1e40", Typed::KeyAFrame, 1e6f}, {"-5e40", Typed::KeyAFrame, -1e6f},
        {"inf", Typed::Pasted, -1e6f},
    };
    CoreData::shell.pendingController = controllerOfMode(0);
    frames(2);
    ImGui::SetWindowCollapsed("option", false);
    frames(2);
    const ImGuiWindow* option = findWindow("option");
    ASSERT_NE(option, nullptr);
    const ImGuiID camera = ImHashStr("camera", 0, ImHashStr("OptionTabs", 0, option->ID));
    ASSERT_TRUE(hoverItem("option", camera, 1, 6, 3));
    click(0);
    frames(2);
    std::vector<ItemSpot> fields = column("option", 70, 2);
    ASSERT_GE(fields.size(), 3u) << "the position's X, Y and Z";
    // The first field below the tab bar is the position's X.
    const ItemSpot x = fields[0].id == camera ? fields[1] : fields[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.how == Typed::Pasted ? " pasted" : " a key a frame"));
        ASSERT_NO_FATAL_FAILURE(enter(x, c.text, c.how));
        EXPECT_FLOAT_EQ(CoreData::shell.view.pos.x, c.kept);
    }
    // The tab bar keeps its tab: the next test finds "basic" again.
    ASSERT_TRUE(hoverItem("option", ImHashStr("basic", 0, ImHashStr("OptionTabs", 0, option->ID)), 1, 6, 3));
    click(0);
    frames(2);
    ImGui::SetWindowCollapsed("option", true);
}

// The unit option window's camera tab: an angle takes any finite number
// (only the positions are bounded), and the view turns by it: 2e6 degrees
// about X turns the view as 200 do, where a bound of a million would give
// 280; a number beyond the float range turns it as the largest float does,
// and "inf" changes nothing.
TEST_F(NumberFieldTest, ViewAnglesTakeAnyFiniteNumber) {
    const struct {
        const char* text;
        const char* same;  // a number that turns the view the same way
    } cases[] = {{"2e6", "200"}, {"-2e6", "-200"}, {"1e39", "3.4028235e38"}, {"inf", "-200"}};
    CoreData::shell.pendingController = controllerOfMode(0);
    frames(2);
    ImGui::SetWindowCollapsed("option", false);
    frames(2);
    const ImGuiWindow* option = findWindow("option");
    ASSERT_NE(option, nullptr);
    const ImGuiID camera = ImHashStr("camera", 0, ImHashStr("OptionTabs", 0, option->ID));
    ASSERT_TRUE(hoverItem("option", camera, 1, 6, 3));
    click(0);
    frames(2);
    std::vector<ItemSpot> fields = column("option", 70, 2);
    if (!fields.empty() && fields[0].id == camera) fields.erase(fields.begin());
    ASSERT_GE(fields.size(), 4u) << "the position's X, Y and Z, the angle's X";
    const ItemSpot angleX = fields[3];
    auto turnedBy = [&](const char* text) {
        enter(angleX, text, Typed::Pasted);
        frames(3);
        return CoreData::shell.view.rot;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const zq::Quat want = turnedBy(c.same);
        const zq::Quat got = turnedBy(c.text);
        const zq::Quat negated = {-want.x, -want.y, -want.z, -want.w};
        EXPECT_TRUE(zq::cmpQuat(got, want, 1e-3) || zq::cmpQuat(got, negated, 1e-3))
            << got.x << " " << got.y << " " << got.z << " " << got.w << " for " << want.x << " " << want.y << " "
            << want.z << " " << want.w;
    }
    turnedBy("0");
    ASSERT_TRUE(hoverItem("option", ImHashStr("basic", 0, ImHashStr("OptionTabs", 0, option->ID)), 1, 6, 3));
    click(0);
    frames(2);
    ImGui::SetWindowCollapsed("option", true);
}

// The pmx tab's limits: each number within -180 .. 180. (The three-number
// fields take digits and signs only, no exponent.)
TEST_F(NumberFieldTest, IkLimitsAreClampedHoweverFarOut) {
    const std::string fortyNines(40, '9');
    const struct {
        bool max;
        std::string text;
        Typed how;
        float kept;
    } cases[] = {
        {true, "200", Typed::KeyAFrame, 180},       {false, "-500", Typed::KeyAFrame, -180},
        {true, "45", Typed::Pasted, 45},            {true, "10000000", Typed::Pasted, 180},
        {true, "-10000000", Typed::Pasted, -180},   {false, "99999999", Typed::Pasted, 180},
        {false, "30", Typed::KeyAFrame, 30},        {false, fortyNines, Typed::Pasted, 180},
        {false, "-" + fortyNines, Typed::Pasted, -180},
    };
    ASSERT_NO_FATAL_FAILURE(freshUnitWith(UnitToolId::Bone));
    Skeleton& skeleton = currentUnit().skeleton;
    UnitBone::applyTemplate(skeleton, 1, currentUnit().currentLayer().get());
    Bone* hand = skeleton.root.find("Hand_L");
    ASSERT_NE(hand, nullptr);
    Bone::IK entry;
    entry.lock = true;
    hand->ik.append(&entry, 1);
    skeleton.selected = hand;
    frames(2);
    const ImGuiWindow* w = findWindow(" status##bone");
    ASSERT_NE(w, nullptr);
    const ImGuiID pmx = ImHashStr("pmx", 0, ImHashStr("BoneTabBar", 0, w->ID));
    ASSERT_TRUE(hoverItem(" status##bone", pmx, 1, 8, 4));
    click(0);
    const ImGuiWindow* list = findWindow("##ik list");
    ASSERT_NE(list, nullptr);
    // Below the list: the "angle limit" box, then the first number of max and min.
    const std::vector<ItemSpot> fields = column(" status##bone", 70, list->Pos.y + list->Size.y - w->Pos.y + 2);
    ASSERT_GE(fields.size(), 3u) << "the box, max and min";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.max ? "max " : "min ") + c.text + (c.how == Typed::Pasted ? " pasted" : ""));
        ASSERT_NO_FATAL_FAILURE(enter(fields[fields.size() - (c.max ? 2 : 1)], c.text.c_str(), c.how));
        EXPECT_FLOAT_EQ(c.max ? hand->ik.data[0].max.x : hand->ik.data[0].min.x, c.kept);
    }
}

// The ambient light's intensity and shadow and the vignette rate: a drag
// stays within 0 .. 1, a typed number is kept.
TEST_F(NumberFieldTest, RenderNumbersTypedIntoTheirDragsAreKeptAsTyped) {
    const SmallCanvas small;
    CoreRender& render = small.render;
    ASSERT_NO_FATAL_FAILURE(freshUnitWith(UnitToolId::Render));
    const ImGuiWindow* side = ImGui::FindWindowByName("##side");
    ASSERT_NE(side, nullptr);
    const struct {
        const char* label;
        std::function<float()> value;
        const char* text;
        float kept;
    } cases[] = {
        {"##light val", [&] { return render.ambient.intensity; }, "5", 5},
        {"##light val", [&] { return render.ambient.intensity; }, "1e39", std::numeric_limits<float>::max()},
        {"##light val", [&] { return render.ambient.intensity; }, "5", 5},
        {"##light val", [&] { return render.ambient.intensity; }, "inf", 5},
        {"##light sdw", [&] { return render.ambient.shadow; }, "2.5", 2.5f},
        {"##light sdw", [&] { return render.ambient.shadow; }, "-1", -1},
        {"##vignette", [&] { return render.vignette; }, "3", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.text);
        // The drags stand 68 to 202 pixels from the window's left edge.
        const ItemSpot s = spotOf("##side", ImHashStr(c.label, 0, side->ID), 135, 1e4f);
        ASSERT_NE(s.id, 0u) << "the field is on show";
        ASSERT_NO_FATAL_FAILURE(typeIntoDrag(s, c.text, false));
        EXPECT_FLOAT_EQ(c.value(), c.kept);
    }
}

// How a person empties a field's text.
enum class Emptied {
    Backspaces,  // the caret put at the end, then Backspace a key a frame
    Delete,      // the whole text, selected as the field opens, deleted
};

// A field emptied and left with Enter keeps the value it had before: ImGui
// takes each text on the way ("0.80" emptied a Backspace at a time passes
// "0." and "0"), but an empty text names no number. Render panel drags (as
// text after a double click), float and integer, and the option window's
// camera fields alike, by real key events.
TEST_F(NumberFieldTest, AnEmptiedFieldKeepsItsOldValue) {
    const SmallCanvas small;
    CoreRender& render = small.render;
    ASSERT_NO_FATAL_FAILURE(freshUnitWith(UnitToolId::Render));
    const ImGuiWindow* side = ImGui::FindWindowByName("##side");
    ASSERT_NE(side, nullptr);
    const ItemSpot shadow = spotOf("##side", ImHashStr("##light sdw", 0, side->ID), 135, 1e4f);
    ASSERT_NE(shadow.id, 0u) << "the ambient light's shadow is on show";
    const ItemSpot intensity = spotOf("##side", ImHashStr("##light val", 0, side->ID), 135, 1e4f);
    ASSERT_NE(intensity.id, 0u) << "the ambient light's intensity is on show";

    // Empties the field at `s` (a drag opens its text at a double click),
    // then Enter.
    auto empty = [](const ItemSpot& s, bool drag, Emptied how) {
        moveTo(s.x, s.y, 1);
        support::DoubleClickAtAnyPace anyPace;
        for (int clicks = drag ? 2 : 1; clicks > 0; --clicks) {
            XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
            frames(1);
            XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
            frames(1);
        }
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field takes text";
        if (how == Emptied::Backspaces) {
            XInput::stroke(GLFW_KEY_END);
            frames(1);
            for (int i = 0; i < 12; ++i) {
                XInput::stroke(GLFW_KEY_BACKSPACE);
                frames(1);
            }
        } else {
            XInput::stroke(GLFW_KEY_DELETE);
            frames(1);
        }
        ASSERT_EQ(GImGui->InputTextState.CurLenW, 0) << "the text is empty";
        XInput::stroke(GLFW_KEY_ENTER);
        frames(3);
        ASSERT_EQ(GImGui->ActiveId, 0u) << "Enter let go of the field";
    };
    // The first light's pitch, an integer drag (20 on adding: "20" emptied passes "2").
    const int firstLight = 0;
    const ItemSpot pitch =
        spotOf("##side", ImHashStr("##longitude", 0, ImHashData(&firstLight, sizeof firstLight, side->ID)), 135, 1e4f);
    ASSERT_NE(pitch.id, 0u) << "the light's pitch is on show";
    ASSERT_GE(render.lights.count(), 1);
    render.ambient.shadow = 0.8f;
    render.ambient.intensity = 0.5f;
    render.lights.data[0].pitch = 20;
    const struct {
        const char* name;
        ItemSpot spot;
        std::function<double()> value;
        Emptied how;
    } renderCases[] = {
        {"shadow, Backspaces", shadow, [&] { return render.ambient.shadow; }, Emptied::Backspaces},
        {"shadow, Delete", shadow, [&] { return render.ambient.shadow; }, Emptied::Delete},
        {"intensity, Backspaces", intensity, [&] { return render.ambient.intensity; }, Emptied::Backspaces},
        {"pitch, Backspaces", pitch, [&] { return render.lights.data[0].pitch; }, Emptied::Backspaces},
    };
    for (const auto& c : renderCases) {
        SCOPED_TRACE(c.name);
        const double old = c.value();
        ASSERT_NO_FATAL_FAILURE(empty(c.spot, true, c.how));
        EXPECT_EQ(c.value(), old);
    }

    // The camera tab's position Z (139 on opening: "139.0" emptied passes "1").
    CoreData::shell.pendingTool = unitTool(UnitToolId::View);
    frames(2);
    ImGui::SetWindowCollapsed("option", false);
    frames(2);
    const ImGuiWindow* option = findWindow("option");
    ASSERT_NE(option, nullptr);
    const ImGuiID camera = ImHashStr("camera", 0, ImHashStr("OptionTabs", 0, option->ID));
    ASSERT_TRUE(hoverItem("option", camera, 1, 6, 3));
    click(0);
    frames(2);
    std::vector<ItemSpot> fields = column("option", 70, 2);
    if (!fields.empty() && fields[0].id == camera) fields.erase(fields.begin());
    ASSERT_GE(fields.size(), 3u) << "the position's X, Y and Z";
    for (Emptied how : {Emptied::Backspaces, Emptied::Delete}) {
        SCOPED_TRACE(how == Emptied::Backspaces ? "camera Z, Backspaces" : "camera Z, Delete");
        CoreData::shell.view.pos.z = 139;
        frames(2);
        ASSERT_NO_FATAL_FAILURE(empty(fields[2], false, how));
        EXPECT_FLOAT_EQ(CoreData::shell.view.pos.z, 139);
    }
    ASSERT_TRUE(hoverItem("option", ImHashStr("basic", 0, ImHashStr("OptionTabs", 0, option->ID)), 1, 6, 3));
    click(0);
    frames(2);
    ImGui::SetWindowCollapsed("option", true);
}

// The option window's opacity slider, shown while a picture is loaded.
TEST_F(NumberFieldTest, AReferenceOpacityTypedIntoItsSliderIsKeptAsTyped) {
    ItemSpot s;
    ASSERT_NO_FATAL_FAILURE(showOpacitySlider(s));
    for (const auto& c : {std::pair<const char*, float>{"5", 5}, {"1e39", std::numeric_limits<float>::max()},
                          {"5", 5}, {"inf", 5}, {"0.25", 0.25f}}) {
        SCOPED_TRACE(c.first);
        ASSERT_NO_FATAL_FAILURE(typeIntoDrag(s, c.first, true));
        EXPECT_FLOAT_EQ(currentUnit().refImage.alpha, c.second);
    }
}

// As a person types into the render panels' drags: a double click opens the
// field's text entry and the number is typed there key by key (real X
// events throughout). A click with Ctrl held (a real key) only drags: the
// shell hands keys to ImGui only while it wants the keyboard.
TEST_F(NumberFieldTest, ARenderDragTakesANumberTypedAfterADoubleClickButNotAfterACtrlClick) {
    const SmallCanvas small;
    CoreRender& render = small.render;
    ASSERT_NO_FATAL_FAILURE(freshUnitWith(UnitToolId::Render));
    const ImGuiWindow* side = ImGui::FindWindowByName("##side");
    ASSERT_NE(side, nullptr);
    const struct {
        const char* label;
        std::function<float()> value;
        const char* text;
        float kept;
    } cases[] = {
        {"##light val", [&] { return render.ambient.intensity; }, "2.5", 2.5f},
        {"##light sdw", [&] { return render.ambient.shadow; }, "0.25", 0.25f},
        {"##vignette", [&] { return render.vignette; }, "-1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.text);
        const ItemSpot s = spotOf("##side", ImHashStr(c.label, 0, side->ID), 135, 1e4f);
        ASSERT_NE(s.id, 0u) << "the field is on show";
        ASSERT_NO_FATAL_FAILURE(typeIntoDrag(s, c.text, false, Typed::KeyAFrame));
        EXPECT_FLOAT_EQ(c.value(), c.kept);

        moveTo(s.x, s.y, 1);
        XInput::key(GLFW_KEY_LEFT_CONTROL, true);
        frames(2);
        XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
        frames(1);
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "Ctrl+click opens no text entry";
        XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
        XInput::key(GLFW_KEY_LEFT_CONTROL, false);
        frames(2);
        EXPECT_FALSE(ImGui::GetIO().WantTextInput);
        EXPECT_FLOAT_EQ(c.value(), c.kept) << "a click that did not move is no drag";
    }
}

// A person cannot type into the opacity slider: neither a double click nor a
// click with Ctrl held (real X events) opens a text entry.
TEST_F(NumberFieldTest, TheReferenceOpacitySliderTakesNoTypedNumberFromAPerson) {
    ItemSpot s;
    ASSERT_NO_FATAL_FAILURE(showOpacitySlider(s));
    moveTo(s.x, s.y, 1);
    {
        support::DoubleClickAtAnyPace anyPace;
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
        clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
    }
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "a double click opens no text entry";
    XInput::key(GLFW_KEY_LEFT_CONTROL, true);
    frames(2);
    XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);
    frames(1);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "nor does Ctrl+click";
    XInput::button(GLFW_MOUSE_BUTTON_LEFT, false);
    XInput::key(GLFW_KEY_LEFT_CONTROL, false);
    frames(2);
}

}  // namespace
