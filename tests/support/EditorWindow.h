// EditorWindow.h - the real main window with the real tools in a window of
// the test display, driven frame by frame. Unfocused frames draw nothing and
// apply no request, as for a user whose window is in the background, so the
// harness keeps the window focused; the window is mapped asynchronously, so
// taking the focus may take a few rounds.
//
//   class MyTest : public support::EditorWindowTest {};  // skips without a display
//   TEST_F(MyTest, X) { frames(2); ... }
//
// The input helpers act as a user would: the pointer is moved and the buttons
// pressed for real (the shell and ImGui read them from GLFW), and ImGui items
// are found by their ID and clicked. A program that uses the window needs the input focus: list it
// in ZEVRA_FOCUS_TESTS.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class MainWindow;
enum class UnitToolId;

struct ImGuiWindow;

namespace support {

// While one lives, two clicks at one spot are a double click however long
// the frames between them take. ImGui measures the gap on its own clock,
// which these tests advance by whole frames drawn back to back: a sanitizer
// build on a busy machine can spend more than its 0.3 s on the two or three
// frames between two presses. An earlier click never pairs with the next.
class DoubleClickAtAnyPace {
public:
    DoubleClickAtAnyPace();
    ~DoubleClickAtAnyPace();
    DoubleClickAtAnyPace(const DoubleClickAtAnyPace&) = delete;
    DoubleClickAtAnyPace& operator=(const DoubleClickAtAnyPace&) = delete;

private:
    float kept;
};

class EditorWindowTest : public ::testing::Test {
protected:
    // Registers the tools, opens the 1150 x 760 window, runs init and three frames.
    static void SetUpTestSuite();
    void SetUp() override;
    static bool takeFocus();
    // n frames, and more while input waits for the GUI layer (the loop
    // draws a frame for each change of a button or key, GuiInputQueue.h).
    static void frames(int n);
    // One pass of the frame loop as run() makes it: false, after a short wait
    // for events, when the frame can be left out; else the frame is drawn and
    // true.
    static bool pacedFrame();
    // Passes of pacedFrame(), each after `beforePass` (input that keeps
    // coming, held keys' repeats), until the loop has left out every frame
    // for `quietFor` in a row, or has drawn more than `limit` frames; after
    // 5 minutes without either it fails the test (a hang). Returns the frames
    // drawn. The loop goes quiet after a count of frames, not a time, so a
    // busy machine takes longer to get there but must get there all the same.
    static int runUntilQuiet(int limit, const std::function<void()>& beforePass = {},
                             std::chrono::milliseconds quietFor = std::chrono::milliseconds(600));
    static bool opened;

    static MainWindow& window();
    // Moves the pointer to window coordinates, as a user's mouse does.
    static void pointerTo(double x, double y);
    // A press and a release of a mouse button at the pointer, a frame each.
    static void clickAtPointer(int button);
    // A key press and its release with the given modifiers (Ctrl also held
    // down in the window's key state).
    static void keyStroke(int key, int mods);
    // Sweeps the named window with the pointer (a frame per point, rows from
    // the top, or from the bottom) until ImGui hovers item `id`, then clicks
    // it. False when no point hovers it.
    static bool clickItem(const char* windowName, ImGuiID id, bool fromBottom = false);
    // The ID of an item labelled `label` directly in a window, or in its menu bar.
    static ImGuiID itemId(const char* windowName, const char* label);
    static ImGuiID menuBarItemId(const char* windowName, const char* label);
    // The pointer to window pixel (x, y), then `settle` frames so the pick follows.
    static void moveTo(double x, double y, int settle = 3);
    // A mouse button pressed, then a frame; released, then two frames; both.
    // Buttons are given through the X server (XInput.h): ImGui sees a button
    // held down for as long as it is.
    static void press(int button);
    static void release(int button);
    static void click(int button);
    // Two left clicks at the pointer, a frame after each press and release,
    // that ImGui takes as a double click (see DoubleClickAtAnyPace).
    static void doubleClick();
    // Lets go every button press() holds down, without a frame.
    static void letGo();
    // Types the text through the X server, a key stroke a character, with no frame between.
    static void typeText(const char* text);
    // A key pressed and released (Ctrl held down in the window's key state
    // when mods has it), then two frames.
    static void key(int k, int mods = 0);
    // Ctrl+S with the save dialog answered by `path`; the window then forgets
    // the path, so that the next save asks again.
    static void saveWithCtrlS(const std::string& path);
    // The text of the last open pop-up (empty when none is open); every
    // pop-up is closed.
    static std::string takePopupText();
    // Whether `shown` is the budget's refusal of an edit under a budget of
    // `allowed` bytes (what it needed is the edit's own).
    static bool isEditRefusal(const std::string& shown, int64_t allowed);
    // A fresh default document in the current mode with its View tool.
    static void freshDocument();
    // Unit mode with a fresh document and the given tool.
    static void freshUnitWith(UnitToolId tool);
    // Puts the pointer over item `id` of the first window whose name
    // contains `window`, sweeping the window one frame per point, rows from
    // the top, columns from xStart (window pixels from its left edge); false
    // when no point swept hovers the item. Each frame redraws the view, so a
    // caller that knows the item's column sweeps only that one (xStep above
    // the window's width).
    static bool hoverItem(const char* window, ImGuiID id, float xStart = 1, float xStep = 6, float yStep = 4);
    // Expands the "option" window and puts the pointer over the button
    // `label` of the "basic" tab of its tab bar `tabBar`, down the column
    // xStart pixels from the window's left edge; false when none is hovered.
    static bool hoverOptionButton(const char* tabBar, const char* label, float xStart);
    // The first window whose name contains `part` (ImGui names child windows
    // "parent/child_ID"); null when there is none.
    static ImGuiWindow* findWindow(const char* part);

    // An item of a window and a window point over it.
    struct ItemSpot {
        ImGuiID id;
        double x, y;
    };
    // The items hovered down a column of a window (x pixels from its left
    // edge, from `top` pixels below its top edge), each once, top first.
    static std::vector<ItemSpot> column(const char* window, float x, float top);
    // Clicks the field at `s` and types `text` into it, a frame a character;
    // the field is left active, as when the user goes on without Enter.
    static void typeInto(const ItemSpot& s, const char* text);
};

}  // namespace support
