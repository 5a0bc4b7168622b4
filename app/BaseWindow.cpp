#include "app/BaseWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <csignal>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/ButtonStamps.h"
#include "app/FramePacer.h"

static_assert(zq::BaseWindow::kKeyLast == GLFW_KEY_LAST, "the key table's own slots follow GLFW's keys");
static_assert(zq::BaseWindow::kReleased == GLFW_RELEASE);
static_assert(zq::BaseWindow::kKeyUnknown == GLFW_KEY_UNKNOWN);

namespace zq {

namespace {

// Set by requestQuit (SIGTERM, SIGHUP) and requestClose (a terminal's
// Ctrl+C); signal handlers write them, so they stay flags of their own.
volatile std::sig_atomic_t quitRequested = 0;
volatile std::sig_atomic_t closeRequested = 0;

// The window shell's process-wide state: one record.
struct Process {
    // Each once-step of run() happens at most once per process.
    bool glfwReady = false;
    bool glewReady = false;
    bool imguiReady = false;
    bool imguiShutDown = false;
    // ImGui took the last key event: its release goes to ImGui too.
    bool keyCaptured = false;
    // The buttons whose press the panels took, until their release.
    std::bitset<GuiInputQueue::kButtons> panelPresses;
    // The last press of each button handed to ImGui.
    GuiInputQueue::Event lastPress[GuiInputQueue::kButtons] = {};
    // A frame asked for by requestFrame; an empty event wakes a quiet loop
    // while GLFW is initialised (the lock keeps a post from meeting
    // glfwTerminate).
    std::atomic<bool> frameAsked{false};
    std::mutex wakeLock;
    bool wakeable = false;
    // The pacing of frames whose swap did not wait, and when the refresh
    // rate was last asked.
    FramePacer pacer;
    FramePacer::Clock::time_point rateAsked{};
};
Process process;

void setWakeable(bool on) {
    std::lock_guard<std::mutex> lock(process.wakeLock);
    process.wakeable = on;
}

BaseWindow* owner(GLFWwindow* w) { return static_cast<BaseWindow*>(glfwGetWindowUserPointer(w)); }

// The highest refresh rate among the connected monitors: a window on a faster
// monitor is never held to a slower one's rate. 0 when none tells (virtual
// displays report 0).
int fastestRefreshRate() {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    int hz = 0;
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode && mode->refreshRate > hz) hz = mode->refreshRate;
    }
    return hz;
}

// Waits out the refresh period after a swap that did not wait. The rate is
// asked again every second (monitors come and go; the query costs round trips
// to the display server).
void paceAfterSwap() {
    const FramePacer::Clock::time_point now = FramePacer::Clock::now();
    if (now - process.rateAsked >= std::chrono::seconds(1)) {
        process.pacer.setRefreshRate(fastestRefreshRate());
        process.rateAsked = now;
    }
    const FramePacer::Clock::time_point wake = process.pacer.afterSwap(now);
    if (wake > now) std::this_thread::sleep_until(wake);
}

}  // namespace

CamParam BaseWindow::windowCamParam(int w, int h) {
    CamParam c = {};
    c.type = 0;
    c.width = w;
    c.height = h;
    c.fx = c.fy = float((w + h) * 0.8);
    c.cx = float((w - 1) * 0.5);
    c.cy = float((h - 1) * 0.5);
    return c;
}

bool BaseWindow::open(const char* title, int width, int height) {
    if (!process.glfwReady) {
        process.glfwReady = true;
        glfwInit();
        glfwWindowHint(GLFW_RESIZABLE, 1);
        setWakeable(true);
    }
    if (!window) {
        window = glfwCreateWindow(width, height, title, nullptr, nullptr);
        if (!window) {
            setWakeable(false);
            glfwTerminate();
            process.glfwReady = false;
            return false;
        }
    }
    camParam = windowCamParam(width, height);
    ButtonStamps::install(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    glfwSetWindowUserPointer(window, this);
    glfwSetWindowSizeCallback(window, sizeCallback);
    glfwSetMouseButtonCallback(window, mouseButtonCallback);
    glfwSetCursorPosCallback(window, cursorPosCallback);
    glfwSetScrollCallback(window, scrollCallback);
    glfwSetKeyCallback(window, keyCallback);
    glfwSetCharCallback(window, charCallback);
    glfwSetDropCallback(window, dropCallback);
    glfwSetWindowFocusCallback(window, focusCallback);
    glfwSetWindowRefreshCallback(window, refreshCallback);
    if (!process.glewReady) {
        process.glewReady = true;
        glewExperimental = GL_TRUE;
        (void)glewInit();
    }
    if (!process.imguiReady) {
        process.imguiReady = true;
        GLFWwindow* ctx = glfwGetCurrentContext();
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui_ImplGlfw_InitForOpenGL(ctx, false);
        ImGui_ImplOpenGL2_Init();
        ImGui::GetIO().IniFilename = nullptr;
    }
    return true;
}

void BaseWindow::run(const char* title, int width, int height) {
    if (!open(title, width, height)) return;
    init();
    while (!loopShouldEnd()) frame(true);
    shutdown();
    window = nullptr;
}

void BaseWindow::requestQuit() { quitRequested = 1; }
void BaseWindow::requestClose() { closeRequested = 1; }

void BaseWindow::requestFrame() {
    process.frameAsked = true;
    std::lock_guard<std::mutex> lock(process.wakeLock);
    if (process.wakeable) glfwPostEmptyEvent();
}

bool BaseWindow::frameRequested() { return process.frameAsked; }

bool BaseWindow::loopShouldEnd() {
    if (quitRequested) {
        quitRequested = 0;
        return true;
    }
    CloseCause cause = CloseCause::Window;
    if (closeRequested) {
        closeRequested = 0;
        cause = CloseCause::Interrupt;
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    if (!glfwWindowShouldClose(window)) return false;
    if (closeAllowed(cause)) return true;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    wakePending = true;  // what closeAllowed opened is drawn
    return false;
}

bool BaseWindow::frameCanBeSkipped() {
    return quietFrames >= kQuietFrames && (events & ~inertEvents()) == 0 && !wakePending && !process.frameAsked &&
           !guiInput.holdsChanges() && !wantsFrame() && !frameDue();
}

void BaseWindow::frame(bool paced) {
    if (paced && frameCanBeSkipped()) {
        // The picture on screen stays right: wait for input instead of
        // drawing it again. What needs no frame (a character no one took)
        // goes with the frame left out.
        events &= ~inertEvents();
        glfwWaitEventsTimeout(std::chrono::duration<double>(process.pacer.period()).count());
        process.pacer.restart();
        releaseWhenIdle(Clock::now());
        postFrame();
        return;
    }
    const bool input = (events & ~inertEvents()) != 0 || wakePending || guiInput.holdsChanges();
    wakePending = false;
    repainting = repaintAsked;
    repaintAsked = false;
    // Cleared before drawing: a request made while this frame is drawn gets
    // a frame of its own.
    process.frameAsked = false;
    if (glfwGetCurrentContext() != window) glfwMakeContextCurrent(window);
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    feedGuiInput();
    ImGui::NewFrame();
    display();
    repainting = false;
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    const bool active = input || wantsFrame();
    quietFrames = (idle || active) ? 0 : quietFrames + 1;
    if (active) {
        lastActive = Clock::now();
        idleReleased = false;
    }
    if (idle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        process.pacer.restart();
    } else {
        glfwSwapBuffers(window);
        if (paced) paceAfterSwap();
    }
    endFrameInput();
    glfwPollEvents();
    if (paced) releaseWhenIdle(Clock::now());
    postFrame();
}

void BaseWindow::releaseWhenIdle(Clock::time_point now) {
    if (idleReleased || now - lastActive < std::chrono::duration<double>(kIdleRelease)) return;
    idleReleased = true;
    releaseIdleMemory();
    idleRestorePending = true;
}

void BaseWindow::shutdown() {
    setWakeable(false);
    glfwTerminate();
    process.glfwReady = false;
    if (process.imguiReady && !process.imguiShutDown) {
        process.imguiShutDown = true;
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
}

void BaseWindow::endFrameInput() {
    idle = false;
    events = 0;
    charTaken = false;
    wheel = 0;
    mouseLeft.transition = mouseRight.transition = mouseMiddle.transition = 0;
}

void BaseWindow::handleSize(int w, int h) {
    inputAfterIdle();
    events |= EventSize;
    camParam = windowCamParam(w, h);
    glViewport(0, 0, w, h);
    if (!captureSize(w, h)) onSize(w, h);
}

void BaseWindow::handleMouseButton(int button, int action, int mods) {
    inputAfterIdle();
    if (!deferInput(GuiInputQueue::button(button, action, mods))) applyMouseButton(button, action, mods);
}

void BaseWindow::applyMouseButton(int button, int action, int mods) {
    if (action == GLFW_RELEASE || action == GLFW_PRESS) events |= EventMouseButton;
    Button* b = button == GLFW_MOUSE_BUTTON_LEFT     ? &mouseLeft
                : button == GLFW_MOUSE_BUTTON_RIGHT  ? &mouseRight
                : button == GLFW_MOUSE_BUTTON_MIDDLE ? &mouseMiddle
                                                     : nullptr;
    if (b) {
        b->action = action;
        b->transition = action == GLFW_PRESS ? 1 : action == GLFW_RELEASE ? -1 : b->transition;
    }
    if (!captureMouseButton(button, action, mods)) onMouseButton(button, action, mods);
}

void BaseWindow::handleCursor(double x, double y) {
    inputAfterIdle();
    if (!deferInput(GuiInputQueue::cursor(x, y))) applyCursor(x, y);
}

void BaseWindow::applyCursor(double x, double y) {
    events |= EventCursor;
    if (anyButtonHeld()) {
        drag[0] = float(x) - cursor[0];
        drag[1] = float(y) - cursor[1];
    }
    cursor[0] = float(x);
    cursor[1] = float(y);
    if (!captureCursor(x, y)) onCursor(x, y);
}

void BaseWindow::handleScroll(double dx, double dy) {
    inputAfterIdle();
    if (!deferInput(GuiInputQueue::wheel(dx, dy))) applyScroll(dx, dy);
}

void BaseWindow::applyScroll(double dx, double dy) {
    events |= EventScroll;
    wheel = dy;
    if (!captureScroll(dx, dy)) onScroll(dx, dy);
}

void BaseWindow::handleKey(int key, int scancode, int action, int mods) {
    if (key <= GLFW_KEY_UNKNOWN || key >= kKeySlots) return;  // unknown keys change nothing; never write past the table
    inputAfterIdle();
    if (!deferInput(GuiInputQueue::key(key, scancode, action, mods))) applyKey(key, scancode, action, mods);
}

void BaseWindow::applyKey(int key, int scancode, int action, int mods) {
    if (action == GLFW_RELEASE || action == GLFW_PRESS) events |= EventKey;
    keys[key] = (unsigned char)action;
    if (key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT) keys[kKeyAnyShift] = (unsigned char)action;
    if (key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL) keys[kKeyAnyControl] = (unsigned char)action;
    if (key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT) keys[kKeyAnyAlt] = (unsigned char)action;
    if (!captureKey(key, scancode, action, mods)) onKey(key, scancode, action, mods);
}

void BaseWindow::handleChar(unsigned code) {
    inputAfterIdle();
    if (!deferInput(GuiInputQueue::character(code))) applyChar(code);
}

void BaseWindow::applyChar(unsigned code) {
    events |= EventChar;
    if (captureChar(code)) {
        charTaken = true;
    } else {
        onChar(code);
    }
}

void BaseWindow::handleDrop(int count, const char** paths) {
    inputAfterIdle();
    events |= EventDrop;
    if (!captureDrop(count, paths)) onDrop(count, paths);
}

void BaseWindow::handleFocus(int focused) {
    inputAfterIdle();
    events |= EventFocus;
    if (!captureFocus(focused)) onFocus(focused);
}

// A callback wakes the loop from idle frames, also one that sets no event
// bit (a window exposed): what it changes must be drawn. Key repeats and
// characters no one takes are the exceptions (see the header).
BaseWindow* BaseWindow::woken(GLFWwindow* w) {
    BaseWindow* b = owner(w);
    b->wakePending = true;
    return b;
}

void BaseWindow::sizeCallback(GLFWwindow* w, int width, int height) { woken(w)->handleSize(width, height); }
void BaseWindow::mouseButtonCallback(GLFWwindow* w, int button, int action, int mods) {
    woken(w)->handleMouseButton(button, action, mods);
}
void BaseWindow::cursorPosCallback(GLFWwindow* w, double x, double y) { woken(w)->handleCursor(x, y); }
void BaseWindow::scrollCallback(GLFWwindow* w, double dx, double dy) { woken(w)->handleScroll(dx, dy); }
void BaseWindow::keyCallback(GLFWwindow* w, int key, int scancode, int action, int mods) {
    BaseWindow* b = action == GLFW_REPEAT ? owner(w) : woken(w);
    b->handleKey(key, scancode, action, mods);
}
void BaseWindow::charCallback(GLFWwindow* w, unsigned code) {
    BaseWindow* b = owner(w);
    b->handleChar(code);
    if (b->charTaken) woken(w);
}
void BaseWindow::dropCallback(GLFWwindow* w, int count, const char** paths) { woken(w)->handleDrop(count, paths); }
void BaseWindow::focusCallback(GLFWwindow* w, int focused) { woken(w)->handleFocus(focused); }
void BaseWindow::refreshCallback(GLFWwindow* w) { woken(w)->repaintAsked = true; }

namespace {

// Whether ImGui takes a press at p: as its last frame wished, unless that
// wish is stale. The wish was made where the pointer was then, and a press
// that comes before the next frame (a quick move from a panel, or a
// picker's "ok" and a move into the view) may be over no window any more:
// with no pop-up open and no item held, such a press is the view's.
bool guiTakesPress(const ImVec2& p) {
    if (!ImGui::GetIO().WantCaptureMouse) return false;
    const ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.Size > 0 || g.ActiveId != 0 || g.MovingWindow) return true;
    for (const ImGuiWindow* w : g.Windows)
        if (w->WasActive && !w->Hidden && !(w->Flags & ImGuiWindowFlags_NoMouseInputs) && w->OuterRectClipped.Contains(p))
            return true;
    return false;
}

// Whether a button other than `button` is held that the panels own: they
// took its press, or ImGui counts it as its own (io.MouseDownOwned: pressed
// over a panel) and the window has not seen it let go since.
bool panelsHoldAButton(const BaseWindow& w, int button) {
    const ImGuiIO& io = ImGui::GetIO();
    const BaseWindow::Button* const buttons[] = {&w.mouseLeft, &w.mouseRight, &w.mouseMiddle};
    for (int b = 0; b < 3; ++b) {
        const bool owned = process.panelPresses[size_t(b)] || (io.MouseDown[b] && io.MouseDownOwned[b]);
        if (b != button && buttons[b]->held() && owned) return true;
    }
    return false;
}

// Whether ImGui takes a key event it is handed now: while it wants the
// keyboard, and the release of a key whose last event it took.
bool guiTakesKey(int action) {
    const bool wants = ImGui::GetIO().WantCaptureKeyboard;
    const bool taken = wants || (action == GLFW_RELEASE && process.keyCaptured);
    process.keyCaptured = taken && wants;
    return taken;
}

}  // namespace

GuiInputQueue::Event BaseWindowIMGUI::stampedButton(int button, int action, int mods) const {
    GuiInputQueue::Event e = GuiInputQueue::button(button, action, mods);
    // Where the pointer is now: a warp (glfwSetCursorPos) sends no cursor
    // event, and a move still waiting has not reached `cursor`.
    e.x = cursor[0];
    e.y = cursor[1];
    if (window) {
        glfwGetCursorPos(window, &e.x, &e.y);
        e.time = glfwGetTime();
        e.made = ButtonStamps::take(window, button, action == GLFW_PRESS);
    }
    return e;
}

bool BaseWindowIMGUI::deferInput(const GuiInputQueue::Event& e) {
    const bool keyboard = e.kind == GuiInputQueue::Kind::Key || e.kind == GuiInputQueue::Kind::Char;
    if (keyboard) guiInput.setKeyboardFocusMoving(keyboardFocusMoving() && focusMovingFrames_ <= kFocusFrames);
    // A button event is stamped whether it waits or not: the stamps are
    // taken in the order GLFW hands the events over.
    GuiInputQueue::Event held = e.kind == GuiInputQueue::Kind::Button ? stampedButton(e.code, e.action, e.mods) : e;
    if (!(keyboard ? guiInput.keyboardWishPending() : guiInput.holdsUndecided())) {
        if (e.kind == GuiInputQueue::Kind::Button) comingButton_ = held;
        return false;
    }
    held.undecided = true;
    guiInput.push(held);
    return true;
}

bool BaseWindowIMGUI::captureMouseButton(int button, int action, int mods) {
    // ImGui hears of every button change, also of one it does not take, as
    // its back end would read the buttons' state: a press released before
    // the next frame would be lost when the last frame's wish (the pointer
    // was not over a panel yet) sent it elsewhere. A press over no panel
    // makes no panel item act. An event that waited was queued as it came
    // and is handed over now (replaying_).
    GuiInputQueue::Event e = replaying_ ? *replaying_ : comingButton_;
    if (e.kind != GuiInputQueue::Kind::Button || e.code != button || e.action != action)
        e = stampedButton(button, action, mods);  // called without handleMouseButton
    const bool tracked = button >= 0 && button < GuiInputQueue::kButtons;
    const bool wantsKeyboard = ImGui::GetIO().WantCaptureKeyboard;
    bool taken = ImGui::GetIO().WantCaptureMouse;
    if (action == GLFW_PRESS) {
        // While the panels hold a button (one held on a panel's empty
        // space, where no item is active) every press is theirs, also one
        // over the view.
        taken = panelsHoldAButton(*this, button) || guiTakesPress(ImVec2(float(e.x), float(e.y)));
        if (tracked) process.panelPresses[size_t(button)] = taken;
        e.movesKeyboard = taken || wantsKeyboard;
    } else if (action == GLFW_RELEASE && tracked) {
        // The release of a press the panels took may act (a button that
        // opens a field); one of the view's moves no keyboard.
        e.movesKeyboard = process.panelPresses[size_t(button)] || wantsKeyboard;
        process.panelPresses.reset(size_t(button));
    }
    comingButton_ = {};
    if (!replaying_) guiInput.push(e);
    return taken;
}

bool BaseWindowIMGUI::captureCursor(double x, double y) {
    if (!replaying_) guiInput.push(GuiInputQueue::cursor(x, y));
    return ImGui::GetIO().WantCaptureMouse;
}

bool BaseWindowIMGUI::captureScroll(double dx, double dy) {
    if (!ImGui::GetIO().WantCaptureMouse) return false;
    if (replaying_) {
        ImGui_ImplGlfw_ScrollCallback(nullptr, dx, dy);
    } else {
        guiInput.push(GuiInputQueue::wheel(dx, dy));
    }
    wheel = 0;
    return true;
}

namespace {

// The back end takes Ctrl and Shift as held only when their own presses
// reached ImGui; a modifier pressed while ImGui did not want the keyboard
// (a quick Ctrl+A right after the click into a field, before the frame in
// which the field took the keyboard) stayed with the window. A key ImGui
// takes carries the modifiers held at it, and those count for that key. A
// modifier key's own event carries the state from before it, which it
// changes, so it is left to the back end.
void holdEventModifiers(ImGuiIO& io, const GuiInputQueue::Event& e) {
    const auto is = [&e](int left, int right) { return e.code == left || e.code == right; };
    if ((e.mods & GLFW_MOD_CONTROL) && !is(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL)) io.KeyCtrl = true;
    if ((e.mods & GLFW_MOD_SHIFT) && !is(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT)) io.KeyShift = true;
}

// ImGui times a double click on its own clock, at the frames that hand the
// presses over: a press that waited for frames behind the click before it
// (each press and release gets a frame of its own), or that the loop polled
// a slow frame after it was made, would look later than it was made, and
// two quick clicks at a slow frame rate no double click. ImGui's record of
// the button's last press is set so that it measures the time between the
// two presses as they were made: by the display's stamps when both have
// one, else by when they came. A record ImGui has marked as paired already
// (negative) stays as it is.
void timeClickByItsPress(ImGuiIO& io, const GuiInputQueue::Event& press) {
    if (press.code < 0 || press.code >= IM_ARRAYSIZE(io.MouseClickedTime)) return;
    GuiInputQueue::Event& before = process.lastPress[press.code];
    if (io.MouseClickedTime[press.code] >= 0 && before.kind == GuiInputQueue::Kind::Button) {
        const double gap = press.made >= 0 && before.made >= 0 ? double(press.made - before.made) / 1000.0
                                                              : press.time - before.time;
        // The time the coming frame will have (ImGui adds the frame's step first).
        io.MouseClickedTime[press.code] = ImGui::GetTime() + double(io.DeltaTime) - std::max(0.0, gap);
    }
    before = press;
}

}  // namespace

bool BaseWindowIMGUI::captureKey(int key, int scancode, int action, int mods) {
    if (!guiTakesKey(action)) return false;
    if (replaying_) {
        ImGui_ImplGlfw_KeyCallback(nullptr, key, scancode, action, mods);
        holdEventModifiers(ImGui::GetIO(), *replaying_);
    } else {
        guiInput.push(GuiInputQueue::key(key, scancode, action, mods));
    }
    return true;
}

bool BaseWindowIMGUI::captureChar(unsigned code) {
    if (!ImGui::GetIO().WantCaptureKeyboard) return false;
    if (replaying_) {
        ImGui_ImplGlfw_CharCallback(nullptr, code);
    } else {
        guiInput.push(GuiInputQueue::character(code));
    }
    return true;
}

bool BaseWindowIMGUI::keyboardFocusMoving() {
    const ImGuiContext* g = GImGui;
    if (!g) return false;
    // A focus asked for (an item's SetKeyboardFocusHere) is found among the
    // items of one frame and activates the item in a later one.
    return g->NavMoveSubmitted || g->NavMoveScoringItems || g->NavMoveForwardToNextFrame || g->NavNextActivateId != 0 ||
           g->NavActivateId != 0 || g->NavActivateInputId != 0;
}

void BaseWindowIMGUI::replay(const GuiInputQueue::Event& e) {
    replaying_ = &e;
    switch (e.kind) {
        case GuiInputQueue::Kind::Button: applyMouseButton(e.code, e.action, e.mods); break;
        case GuiInputQueue::Kind::Cursor: applyCursor(e.x, e.y); break;
        case GuiInputQueue::Kind::Wheel: applyScroll(e.x, e.y); break;
        case GuiInputQueue::Kind::Key: applyKey(e.code, e.scancode, e.action, e.mods); break;
        case GuiInputQueue::Kind::Char: applyChar(unsigned(e.code)); break;
    }
    replaying_ = nullptr;
}

void BaseWindowIMGUI::feedGuiInput() {
    ImGuiIO& io = ImGui::GetIO();
    // A focus that has not landed after a few frames holds nothing longer.
    focusMovingFrames_ = keyboardFocusMoving() ? focusMovingFrames_ + 1 : 0;
    guiInput.setKeyboardFocusMoving(focusMovingFrames_ > 0 && focusMovingFrames_ <= kFocusFrames);
    for (const GuiInputQueue::Event& e : guiInput.takeFrame()) {
        if (window && e.kind == GuiInputQueue::Kind::Button && e.action == GLFW_PRESS) timeClickByItsPress(io, e);
        // An event that waited is handled now, as it would have been as
        // it came: the window's state, the GUI layer's claim, the tools.
        if (e.undecided) {
            replay(e);
            continue;
        }
        switch (e.kind) {
            case GuiInputQueue::Kind::Key:
                ImGui_ImplGlfw_KeyCallback(nullptr, e.code, e.scancode, e.action, e.mods);
                holdEventModifiers(io, e);
                break;
            case GuiInputQueue::Kind::Char: ImGui_ImplGlfw_CharCallback(nullptr, unsigned(e.code)); break;
            case GuiInputQueue::Kind::Wheel: ImGui_ImplGlfw_ScrollCallback(nullptr, e.x, e.y); break;
            case GuiInputQueue::Kind::Button:  // the buttons are read from the queue's state below
            case GuiInputQueue::Kind::Cursor: break;
        }
    }
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) io.MouseDown[b] = guiInput.buttonDown(b);
    // The back end put the pointer where it is now, or nowhere while the
    // window has no focus (and there it stays).
    double pointer[2];
    if (guiInput.cursorPending() && ImGui::IsMousePosValid() && guiInput.takenPointer(pointer))
        io.MousePos = ImVec2(float(pointer[0]), float(pointer[1]));
}

bool BaseWindowIMGUI::itemHeld() {
    const ImGuiContext* g = GImGui;
    if (!g || g->ActiveId == 0) return false;
    const ImGuiIO& io = g->IO;
    const bool held = std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool d) { return d; });
    const bool windowMove = g->ActiveIdWindow && g->ActiveId == g->ActiveIdWindow->MoveId;
    return held && !windowMove;
}

}  // namespace zq
