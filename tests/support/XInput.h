// XInput.h - mouse buttons, the wheel and keys given to the program's GLFW
// windows as a user's are: through the X server (its XTEST extension), so
// that they arrive as X events and GLFW's own state agrees with them. ImGui's
// GLFW back-end reads the buttons' state at every frame, so a button held
// this way stays held for ImGui too, and a key stroke brings its character.
//
// Each call returns once GLFW has handled the events it caused: they have
// reached the window's callbacks. The X server sends them where it sends a
// user's: a press to the window under the pointer (its release to the window
// that got the press), keys to the window with the input focus.
//
//   if (!support::XInput::available()) GTEST_SKIP();
//   support::XInput::button(GLFW_MOUSE_BUTTON_LEFT, true);   // held down
//   support::XInput::type("12.5");
#pragma once

#include <string>

struct GLFWwindow;

namespace support {

class XInput {
public:
    // Whether GLFW runs on an X display with the XTEST extension (it must be
    // initialised). Turns the display's key repeat off, so that a key held
    // across frames gives one press however long the frames take.
    static bool available();
    // A GLFW mouse button pressed or let go.
    static void button(int glfwButton, bool press);
    // The pointer moved to a point of a GLFW window (its coordinates), as a
    // user's mouse moves it: the window hears a pointer move.
    static void pointerTo(GLFWwindow* window, double x, double y);
    // Wheel notches, up when positive.
    static void wheel(int notches);
    // A GLFW key pressed or let go.
    static void key(int glfwKey, bool press);
    // A key pressed and let go.
    static void stroke(int glfwKey);
    // Types the text, a key stroke a character (ASCII letters, digits, space
    // and . , - +; capitals with Shift).
    static void type(const std::string& text);
    // Whether a button or key is held down by this class.
    static bool buttonHeld(int glfwButton);
    static bool keyHeld(int glfwKey);
    // The display's input focus taken from every window (as when another
    // program takes it); GLFW lets go of the keys and buttons it held.
    static void dropFocus();
    // The input focus given to the root window, where the X server leaves
    // it when the window that held it (a file dialog's) goes and no window
    // manager hands it on. Unlike dropFocus, GLFW hears of it only at its
    // next poll of events, as after a dialog run inside a frame.
    static void focusToRoot();
    // Lets go every button and key this class holds down.
    static void releaseAll();
    // Events of the display handled by GLFW now (unless polls are held).
    static void sync();

    // While one lives, the calls above return once the server has their
    // events, stamped with when it got them, but GLFW hears of them only at
    // the window's next poll of events, after a frame: as input given while
    // a slow frame is drawn.
    class HeldPolls {
    public:
        HeldPolls();
        ~HeldPolls();
        HeldPolls(const HeldPolls&) = delete;
        HeldPolls& operator=(const HeldPolls&) = delete;
    };
};

}  // namespace support
