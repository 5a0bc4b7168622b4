/*
 * Drives the program's one real MainWindow from tests. Pointer moves and key strokes go straight
 * to the window's handlers, mouse buttons go through XInput, and frames are then run so that the
 * GUI takes them in. The window is opened once by SetUpTestSuite, and SetUp regains the input
 * focus before each test. Widgets are found by computing their ImGui id and sweeping the pointer
 * until that id is the hovered one.
 */
#include "support/EditorWindow.h"

#include <cstdlib>
#include <cstring>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include "app/BudgetGuard.h"
#include "app/EditorTools.h"
#include "app/CoreData.h"
#include "app/CtrlData.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "support/XInput.h"

namespace support {

bool EditorWindowTest::opened = false;

void EditorWindowTest::SetUpTestSuite() {
    // One window for the whole program: a second suite in the same program
    // goes on with the window the first one opened.
    if (opened) return;
    registerEditorTools();
    MainWindow::setFilePath("");
    MainWindow& w = MainWindow::instance();
    opened = w.open(makeWindowTitle().c_str(), 1150, 760);
    if (!opened) return;
    glfwFocusWindow(w.window);
    w.init();
    for (int i = 0; i < 3; ++i) w.frame();
}

// A missing display skips the test, while a display without XTEST or without focus fails it.
void EditorWindowTest::SetUp() {
    if (!opened) GTEST_SKIP() << "no display";
    ASSERT_TRUE(XInput::available()) << "the display has no XTEST extension: buttons cannot be given";
    ASSERT_TRUE(takeFocus()) << "the window never got the input focus";
}

bool EditorWindowTest::takeFocus() {
    GLFWwindow* win = MainWindow::instance().window;
    for (int i = 0; i < 200 && !glfwGetWindowAttrib(win, GLFW_FOCUSED); ++i) {
        glfwFocusWindow(win);
        glfwPollEvents();
    }
    return glfwGetWindowAttrib(win, GLFW_FOCUSED);
}

// Runs at least n frames, and goes on for as long as guiInput still holds changes back. Focus is
// taken again before each frame.
void EditorWindowTest::frames(int n) {
    MainWindow& w = MainWindow::instance();
    for (int i = 0; i < n || w.guiInput.holdsChanges(); ++i) {
        takeFocus();
        w.frame();
    }
}

bool EditorWindowTest::pacedFrame() {
    MainWindow& w = MainWindow::instance();
    if (w.frameCanBeSkipped()) {
        // Sleeps until an event arrives or 5 ms pass, so a waiting loop does not spin.
        glfwWaitEventsTimeout(0.005);
        return false;
    }
    w.frame();
    return true;
}

// Runs passes until none has drawn for quietFor without a break; a drawn frame restarts the wait.
// A result above limit means the loop never went quiet: with a limit of 10 it stops after 11
// frames. beforePass runs on skipped passes too.
int EditorWindowTest::runUntilQuiet(int limit, const std::function<void()>& beforePass,
                                    std::chrono::milliseconds quietFor) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(5);
    Clock::time_point quietSince = Clock::time_point::max();  // drawing
    int drawn = 0;
    while (drawn <= limit) {
        if (Clock::now() >= giveUp) {
            ADD_FAILURE() << "the loop neither went quiet nor drew " << limit << " frames in 5 minutes (" << drawn
                          << " drawn)";
            break;
        }
        if (beforePass) beforePass();
        if (pacedFrame()) {
            ++drawn;
            quietSince = Clock::time_point::max();
        } else if (quietSince == Clock::time_point::max()) {
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= quietFor) {
            break;
        }
    }
    return drawn;
}

MainWindow& EditorWindowTest::window() { return MainWindow::instance(); }

void EditorWindowTest::pointerTo(double x, double y) {
    glfwSetCursorPos(window().window, x, y);
    // The handler is called directly, so the new position does not depend on when the cursor event
    // arrives.
    window().handleCursor(x, y);
}

// The frame in between lets the GUI see the button down and up in separate frames.
void EditorWindowTest::clickAtPointer(int button) {
    XInput::button(button, true);
    frames(1);
    XInput::button(button, false);
    frames(1);
}

// Control is also pressed as a key of its own around the stroke; other modifiers travel only in
// mods. No frame runs here, so the caller must run one.
void EditorWindowTest::keyStroke(int k, int mods) {
    if (mods & GLFW_MOD_CONTROL) window().handleKey(GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, 0);
    window().handleKey(k, 0, GLFW_PRESS, mods);
    window().handleKey(k, 0, GLFW_RELEASE, mods);
    if (mods & GLFW_MOD_CONTROL) window().handleKey(GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, 0);
}

// ImGui seeds an item's id with its window's id. This holds for items placed directly in the
// window, not inside a pushed id. Gives 0 while the window does not exist.
ImGuiID EditorWindowTest::itemId(const char* windowName, const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName(windowName);
    return w ? ImHashStr(label, 0, w->ID) : 0;
}

ImGuiID EditorWindowTest::menuBarItemId(const char* windowName, const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName(windowName);
    return w ? ImHashStr(label, 0, ImHashStr("##menubar", 0, w->ID)) : 0;
}

bool EditorWindowTest::clickItem(const char* windowName, ImGuiID id, bool fromBottom) {
    ImGuiWindow* w = ImGui::FindWindowByName(windowName);
    // Id 0 is refused because HoveredId is also 0 over empty space, which would match at once.
    if (!w || id == 0) return false;
    const ImVec2 lo = w->Pos, hi(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
    // Rows lie 6 pixels apart, starting 3 from the edge: a window 100 high gets 17 rows, the last
    // at 99.
    const int rows = int((hi.y - lo.y - 3) / 6) + 1;
    for (int r = 0; r < rows; ++r) {
        const float y = fromBottom ? hi.y - 3 - 6.0f * r : lo.y + 3 + 6.0f * r;
        for (float x = lo.x + 4; x < hi.x; x += 10) {
            pointerTo(x, y);
            frames(1);
            if (GImGui->HoveredId != id) continue;
            clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
            return true;
        }
    }
    return false;
}

void EditorWindowTest::moveTo(double x, double y, int settle) {
    pointerTo(x, y);
    frames(settle);
}

void EditorWindowTest::press(int button) {
    XInput::button(button, true);
    frames(1);
}

void EditorWindowTest::release(int button) {
    XInput::button(button, false);
    frames(2);
}

// Releases only the buttons that are held. No frame runs, so the GUI notices on the next one.
void EditorWindowTest::letGo() {
    for (int b = 0; b < 3; ++b)
        if (XInput::buttonHeld(b)) XInput::button(b, false);
}

void EditorWindowTest::typeText(const char* text) {
    XInput::type(text);
}

void EditorWindowTest::click(int button) {
    press(button);
    release(button);
}

void EditorWindowTest::doubleClick() {
    DoubleClickAtAnyPace anyPace;
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
    clickAtPointer(GLFW_MOUSE_BUTTON_LEFT);
}

// With a limit of 1e6 seconds, slow frames cannot part the two clicks. The old click times are
// pushed far into the past so that the first click does not pair with an earlier one.
DoubleClickAtAnyPace::DoubleClickAtAnyPace() : kept(ImGui::GetIO().MouseDoubleClickTime) {
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDoubleClickTime = 1e6f;
    for (double& t : io.MouseClickedTime) t = -1e12;
}

DoubleClickAtAnyPace::~DoubleClickAtAnyPace() {
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDoubleClickTime = kept;
    // The clicks made meanwhile pair with no click after this.
    for (double& t : io.MouseClickedTime) t = -1e12;
}

void EditorWindowTest::key(int k, int mods) {
    keyStroke(k, mods);
    frames(2);
}

void EditorWindowTest::saveWithCtrlS(const std::string& path) {
    // The answer must stay set while key runs its frames, since the stroke is handled there.
    setenv("ZEVRA_DIALOG_ANSWER", path.c_str(), 1);
    key(GLFW_KEY_S, GLFW_MOD_CONTROL);
    unsetenv("ZEVRA_DIALOG_ANSWER");
    MainWindow::setFilePath("");
}

// Resets every open popup among the ten slots and returns the text of the last one, or an empty
// string when none is open.
std::string EditorWindowTest::takePopupText() {
    std::string shown;
    for (int i = 0; i < 10; ++i)
        if (Popup::at(i)->body) {
            shown = Popup::at(i)->text;
            Popup::at(i)->reset();
        }
    return shown;
}

bool EditorWindowTest::isEditRefusal(const std::string& shown, int64_t allowed) {
    const std::string head = "edit refused\nthe document would need ";
    const std::string tail = "; this machine allows " + BudgetGuard::sizeText(allowed, false);
    // The strict length test keeps head and tail from overlapping and demands some text between
    // them.
    return shown.size() > head.size() + tail.size() && shown.compare(0, head.size(), head) == 0 &&
           shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0;
}

void EditorWindowTest::freshDocument() {
    CoreData::shell.currentController->init();
    frames(3);
}

void EditorWindowTest::freshUnitWith(UnitToolId tool) {
    // The order matters: the pending controller is taken up during the frames, and init must then
    // reach the new current one. The tool is chosen last and checked.
    CoreData::shell.pendingController = controllerOfMode(0);
    frames(2);
    CoreData::shell.currentController->init();
    frames(3);
    CoreData::shell.pendingTool = unitTool(tool);
    frames(2);
    ASSERT_EQ(CoreData::shell.currentTool, unitTool(tool));
}

// Matches part of the name and passes over windows that are not active.
ImGuiWindow* EditorWindowTest::findWindow(const char* part) {
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (win->Active && std::strstr(win->Name, part)) return win;
    return nullptr;
}

// Probes every 3 pixels down one line and notes where each new id first appears. Gaps are ignored,
// but an item met again after a different one is listed twice.
std::vector<EditorWindowTest::ItemSpot> EditorWindowTest::column(const char* window, float x, float top) {
    std::vector<ItemSpot> spots;
    const ImGuiWindow* w = findWindow(window);
    if (!w) return spots;
    for (float y = w->Pos.y + top; y < w->Pos.y + w->Size.y; y += 3) {
        moveTo(w->Pos.x + x, y, 1);
        const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
        if (id != 0 && (spots.empty() || spots.back().id != id)) spots.push_back({id, w->Pos.x + x, y});
    }
    return spots;
}

void EditorWindowTest::typeInto(const ItemSpot& s, const char* text) {
    moveTo(s.x, s.y, 1);
    click(0);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "a text field took the click";
    for (const char* c = text; *c; ++c) {
        // The cast keeps bytes above 127 from turning negative.
        window().handleChar(static_cast<unsigned char>(*c));
        frames(1);
    }
}

// The id is built as ImGui nests it: window, tab bar, the "basic" tab, then the label. The step of
// 1000 tries a single column at xStart in a window of ordinary width.
bool EditorWindowTest::hoverOptionButton(const char* tabBar, const char* label, float xStart) {
    ImGui::SetWindowCollapsed("option", false);
    frames(2);
    const ImGuiWindow* option = findWindow("option");
    if (!option) return false;
    const ImGuiID basic = ImHashStr("basic", 0, ImHashStr(tabBar, 0, option->ID));
    return hoverItem("option", ImHashStr(label, 0, basic), xStart, 1000, 3);
}

// On success the pointer is left on the item, ready for a click.
bool EditorWindowTest::hoverItem(const char* window, ImGuiID id, float xStart, float xStep, float yStep) {
    const ImGuiWindow* win = findWindow(window);
    if (!win) return false;
    const ImVec2 lo = win->Pos, hi(win->Pos.x + win->Size.x, win->Pos.y + win->Size.y);
    for (float y = lo.y + 1; y < hi.y; y += yStep)
        for (float x = lo.x + xStart; x < hi.x; x += xStep) {
            pointerTo(x, y);
            frames(1);
            if (ImGui::GetCurrentContext()->HoveredId == id) return true;
        }
    return false;
}

}  // namespace support
