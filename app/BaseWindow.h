// BaseWindow.h - the GLFW window shell: frame loop and per-frame input state.
//
// run() creates the window and its GL context, sets up GLEW and Dear ImGui
// once per process, calls init() and then loops: new ImGui frame, display(),
// render ImGui, swap (or sleep 10 ms while `idle`), clear the per-frame input
// state, poll events, postFrame(). The swap interval is 1, so the loop follows
// the display's refresh; where the swap does not wait for the display, run()
// waits after it instead (zq::FramePacer), at the refresh rate of the
// fastest monitor (60 Hz when none tells).
//
// A paced loop (run()) also stops drawing while nothing would change: after
// kQuietFrames focused frames without input, in which wantsFrame() said no
// animation runs, the last picture stays on screen and each pass of the loop
// only waits for input (or one refresh period) until a callback (input of
// any kind, a window refresh) or wantsFrame() asks for frames again. An idle editor so costs
// nothing even where drawing is done by the processor. Another thread that
// has something new to show (a render pass's picture) asks for one frame with
// requestFrame(): the loop wakes and draws it, and that frame counts as quiet.
// So does a frame that frameDue() says a timed change needs (a text caret's
// blink): the loop draws it when it is due, not a frame per refresh. A key
// repeat and a character the GUI layer does not take ask for no frame (the
// character's bit is still set, and dropped with a frame left out): the
// on-operations act on presses and releases, a repeat at most does again
// what the last press or cursor event did, and only the GUI layer takes
// characters; a key held in a text field keeps the frames going
// (wantsFrame).
// The GUI layer hears the input through a queue (GuiInputQueue.h): each
// frame hands it at most one change of each button and key, in order, and a
// queue that still holds changes keeps the frames coming. Where each event
// goes past the GUI layer is decided as it comes, as below, except a key or
// character behind a click the GUI layer has not yet run a frame on (or
// while its keyboard focus moves), and every event behind such a key: those
// wait in the queue and are handled, in order, when a frame hands them
// over (deferInput, GuiInputQueue.h).
// A window the system asks to paint again (GLFW's window refresh: exposed,
// uncovered, mapped anew) gets a frame even without the input focus; the
// frame knows it (`repainting`) and shows the picture as it stands: an
// unfocused frame still runs no pop-up, applies no request and takes no
// input. No compositor keeps the last picture here.
// Once the loop has seen neither input nor animation for kIdleRelease
// seconds, it calls releaseIdleMemory() once, until input comes again; the
// first input event after it calls restoreAfterIdle() before anything else
// hears of the event.
//
// The loop ends when a close request (the close button, the window manager,
// requestClose) is granted by closeAllowed, which may keep the window open
// to ask first, or at once when requestQuit was called.
//
// Each GLFW callback sets its bit in `events`, updates the input state, offers
// the event to its capture operation (the GUI layer's first claim) and calls
// the matching on-operation only when the capture returns false (a capture
// that keeps a key for later hands it on itself, feedGuiInput). So a frame's
// display() sees what the events polled after the previous frame left; button
// transitions and the wheel last exactly one frame.
#pragma once

#include <chrono>

#include "app/GuiInputQueue.h"
#include "zq/CamParam.h"

struct GLFWwindow;

namespace zq {

class BaseWindow {
public:
    // Bits of the event word.
    enum Event {
        EventSize = 1,
        EventMouseButton = 2,
        EventCursor = 4,
        EventScroll = 8,
        EventKey = 0x10,
        EventChar = 0x20,
        EventDrop = 0x40,
        EventFocus = 0x80,
    };

    struct Button {
        int action;      // GLFW's: press (held) or release
        int transition;  // +1 pressed, -1 released since the last frame, else 0
        bool held() const { return action != kReleased; }
    };
    // GLFW's release action (GLFW_RELEASE), for the button records.
    static constexpr int kReleased = 0;

    // The key table: one slot per GLFW key code (GLFW_KEY_*), then one slot
    // each for Shift, Control and Alt held on either side.
    static constexpr int kKeySlots = 400;
    static constexpr int kKeyUnknown = -1;  // GLFW_KEY_UNKNOWN
    static constexpr int kKeyLast = 348;  // GLFW_KEY_LAST
    static constexpr int kKeyAnyShift = kKeyLast + 1;
    static constexpr int kKeyAnyControl = kKeyLast + 2;
    static constexpr int kKeyAnyAlt = kKeyLast + 3;

    GLFWwindow* window = nullptr;
    double navScale = 1.0;
    unsigned char keys[kKeySlots] = {};  // last action per key (the key table above)
    float cursor[2] = {0, 0};
    float drag[2] = {0, 0};
    double wheel = 0;
    Button mouseLeft = {kReleased, 0};
    Button mouseRight = {kReleased, 0};
    Button mouseMiddle = {kReleased, 0};
    CamParam camParam = {};
    unsigned int events = EventFocus;
    bool idle = false;
    // Focused frames drawn in a row without input or animation; a callback
    // (input of any kind, or the window exposed) came since the last drawn frame.
    int quietFrames = 0;
    bool wakePending = false;
    // The GUI layer took a character since the last drawn frame.
    bool charTaken = false;
    // The system asked for the window to be painted again; `repainting`
    // tells display() that the frame it draws is such a repaint.
    bool repaintAsked = false;
    bool repainting = false;
    // What the GUI layer hears, a frame at a time.
    GuiInputQueue guiInput;
    static constexpr int kQuietFrames = 30;
    // Seconds without input or animation before releaseIdleMemory.
    static constexpr double kIdleRelease = 2.0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastActive = Clock::now();
    bool idleReleased = false;
    bool idleRestorePending = false;  // released, and no input event since

    virtual ~BaseWindow() = default;

    virtual void onSize(int, int) {}
    virtual void onMouseButton(int, int, int) {}
    virtual void onCursor(double, double) {}
    virtual void onScroll(double, double) {}
    virtual void onKey(int, int, int, int) {}
    virtual void onChar(unsigned) {}
    virtual void onDrop(int, const char**) {}
    virtual void onFocus(int) {}
    virtual void init() {}
    virtual void display() {}
    virtual void postFrame() {}
    // Why the window is about to close: its close button or the window
    // manager (Window), or a terminal's Ctrl+C (Interrupt).
    enum class CloseCause { Window, Interrupt };
    // Whether the window may close now; a window that says no stays open
    // (it may ask the user and close later through glfwSetWindowShouldClose).
    virtual bool closeAllowed(CloseCause) { return true; }
    // Whether something on screen changes without input (an animation, a
    // pending switch): the loop then keeps drawing.
    virtual bool wantsFrame() { return true; }
    // Whether a change that comes at its own time is due now (a text
    // caret's blink): the loop draws one frame for it, counted as quiet.
    virtual bool frameDue() { return false; }
    // Frees what an idle window can make again when it is needed (see above).
    virtual void releaseIdleMemory() {}
    // Makes again what releaseIdleMemory freed and what input may need as it
    // was (the first input event after the release, before it is handled).
    virtual void restoreAfterIdle() {}
    // Hands the GUI layer this frame's share of its queued input, and on to
    // the on-operations what of it the GUI layer leaves; called between the
    // back ends' new frame and ImGui's.
    virtual void feedGuiInput() {}
    // Whether an input event waits in the GUI layer's queue, to be handled
    // (the input state, the capture, the on-operation) when a frame hands
    // it over; called first by the input handlers (after inputAfterIdle).
    virtual bool deferInput(const GuiInputQueue::Event&) { return false; }
    virtual void reserved() {}
    virtual bool captureSize(int, int) { return false; }
    virtual bool captureMouseButton(int, int, int) { return false; }
    virtual bool captureCursor(double, double) { return false; }
    virtual bool captureScroll(double, double) { return false; }
    virtual bool captureKey(int, int, int, int) { return false; }
    virtual bool captureChar(unsigned) { return false; }
    virtual bool captureDrop(int, const char**) { return false; }
    virtual bool captureFocus(int) { return false; }

    // Asks the loop for one more frame from any thread: it wakes from a quiet
    // wait and draws, and the frame does not count as input.
    static void requestFrame();
    // Whether a frame was asked for and not yet drawn.
    static bool frameRequested();

    // Creates the window and runs the frame loop until the window is closed
    // (or a quit was requested).
    void run(const char* title, int width, int height);

    // Ends the frame loop after the current frame (SIGTERM, SIGHUP). Safe to
    // call from a signal handler.
    static void requestQuit();
    // Asks to close the window as its close button does (SIGINT). Safe to
    // call from a signal handler.
    static void requestClose();
    // Whether the frame loop ends now: a requested quit,
    // or a close request (the window's close flag, requestClose) that
    // closeAllowed grants. A close it refuses clears the window's close flag.
    bool loopShouldEnd();

    // One pass of the frame loop (run() repeats it, paced); tests drive
    // frames with it. A paced pass that swapped waits, after the swap, for
    // the rest of the display's refresh period when the swap did not.
    void frame(bool paced = false);

    // The input handling of the GLFW callbacks, callable without GLFW.
    void handleSize(int w, int h);
    void handleMouseButton(int button, int action, int mods);
    void handleCursor(double x, double y);
    void handleScroll(double dx, double dy);
    void handleKey(int key, int scancode, int action, int mods);
    void handleChar(unsigned code);
    void handleDrop(int count, const char** paths);
    void handleFocus(int focused);
    // The handling of an input event that does not wait (deferInput): the
    // input state, then the capture and the on-operation.
    void applyMouseButton(int button, int action, int mods);
    void applyCursor(double x, double y);
    void applyScroll(double dx, double dy);
    void applyKey(int key, int scancode, int action, int mods);
    void applyChar(unsigned code);

    // Clears what lasts one frame: idle flag, event word, wheel, transitions.
    void endFrameInput();

    // Whether a key is held down (keys outside the table never are).
    bool keyHeld(int key) const { return key > kKeyUnknown && key < kKeySlots && keys[key] != kReleased; }
    // Whether any of the three mouse buttons is held down.
    bool anyButtonHeld() const {
        return mouseLeft.held() || mouseRight.held() || mouseMiddle.held();
    }

    // Perspective intrinsics of a w x h window.
    static CamParam windowCamParam(int w, int h);

    // Sets up GLFW, the window, GLEW and ImGui as run() does, without looping.
    // Returns false when the window cannot be created.
    bool open(const char* title, int width, int height);
    // Shuts down GLFW and ImGui as run() does at the end.
    static void shutdown();

    static void sizeCallback(GLFWwindow* w, int width, int height);
    static void mouseButtonCallback(GLFWwindow* w, int button, int action, int mods);
    static void cursorPosCallback(GLFWwindow* w, double x, double y);
    static void scrollCallback(GLFWwindow* w, double dx, double dy);
    static void keyCallback(GLFWwindow* w, int key, int scancode, int action, int mods);
    static void charCallback(GLFWwindow* w, unsigned code);
    static void dropCallback(GLFWwindow* w, int count, const char** paths);
    static void focusCallback(GLFWwindow* w, int focused);
    static void refreshCallback(GLFWwindow* w);
    static BaseWindow* woken(GLFWwindow* w);

    // Whether a paced frame may be left out (see above).
    bool frameCanBeSkipped();
    // Bits of the event word that ask for no frame: a character no one took.
    unsigned inertEvents() const { return charTaken ? 0u : unsigned(EventChar); }
    // Calls releaseIdleMemory when the window has been idle long enough at
    // `now` and has not released since it was last active.
    void releaseWhenIdle(Clock::time_point now);
    // Called first by every input event's handler.
    void inputAfterIdle() {
        if (!idleRestorePending) return;
        idleRestorePending = false;
        restoreAfterIdle();
    }
};

// Gives Dear ImGui the first claim on mouse, scroll, key and character events.
// Whether ImGui takes an event is decided when it comes, by what ImGui
// wanted at its last frame (WantCaptureMouse, WantCaptureKeyboard); what it
// takes, and every mouse button change and pointer move, also one it leaves
// to the window, is queued for it (guiInput) and handed over by
// feedGuiInput. So ImGui sees the buttons as they were pressed and released,
// and a press released before the next frame is still a click on the panel
// under the pointer where it was pressed; a double click is timed by when
// its presses were made, as the display stamped them (ButtonStamps.h). While
// a button the panels own is held (pressed on a panel's empty space, say),
// every press is theirs. A key or character that comes while ImGui's wish
// for the keyboard does not yet reflect a button change before it that may
// move it (a press the panels take, or any press while a field has the
// keyboard, and their releases), or while ImGui's keyboard focus is on its
// way to an item (a field opened by a double click), waits in the queue;
// so does every event behind it, a press or a move too, so that nothing
// overtakes it. feedGuiInput handles each as it is handed over: a key goes
// to ImGui when ImGui then wants the keyboard, else on to onKey (onChar): a
// character typed right after the click into a field reaches the field,
// and a key typed right after a click that left the field reaches the
// tools. A press over the view while no field has the keyboard holds
// nothing back: a key right behind it reaches the tools at once.
class BaseWindowIMGUI : public BaseWindow {
public:
    bool captureMouseButton(int button, int action, int mods) override;
    bool captureCursor(double x, double y) override;
    bool captureScroll(double dx, double dy) override;
    bool captureKey(int key, int scancode, int action, int mods) override;
    bool captureChar(unsigned code) override;
    // ImGui's io gets this frame's share of the queue: its key and character
    // events as its GLFW back end would give them, the buttons as the queue
    // has them (not as they are now), and the pointer where the last event
    // taken left it while moves still wait.
    void feedGuiInput() override;
    bool deferInput(const GuiInputQueue::Event& e) override;
    // Whether ImGui holds an item active under a held mouse button (a step
    // button repeating, a slider, a drag, a scroll bar, a picker's square):
    // ImGui acts on such an item frame by frame, so it needs the frames. A
    // button held on a window's empty space activates no item.
    static bool itemHeld();
    // Whether ImGui's keyboard focus is on its way to an item: asked for,
    // and not yet given to the item.
    static bool keyboardFocusMoving();

private:
    // A button event as the queue keeps it: where the pointer is, when it
    // came and when the display says it was made.
    GuiInputQueue::Event stampedButton(int button, int action, int mods) const;
    // Handles an event that waited in the queue (deferInput).
    void replay(const GuiInputQueue::Event& e);
    const GuiInputQueue::Event* replaying_ = nullptr;
    // The button event being handled as it came, stamped by deferInput.
    GuiInputQueue::Event comingButton_;
    // Frames in a row that began with the keyboard focus moving; keys wait
    // for it at most kFocusFrames (a focus asked for lands in three).
    int focusMovingFrames_ = 0;
    static constexpr int kFocusFrames = 4;
};

}  // namespace zq
