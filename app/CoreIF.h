// CoreIF.h - the tool interface. Every unit tool, stage tool and the render
// core implement it; the defaults do nothing. Key, button, action and
// modifier values are GLFW's.
#pragma once

class CoreIF {
public:
    virtual ~CoreIF() = default;
    virtual void clear() {}
    virtual void enter() {}
    virtual void leave() {}
    virtual void reset() {}
    virtual void drawPanel() {}
    virtual void drawView() {}
    virtual void onKey(int, int, int, int) {}
    virtual void onMouseButton(int, int, int) {}
    virtual void onCursor(double, double) {}
    virtual void onScroll(double, double) {}
    virtual void commit() {}
    // Whether a press of another button during the tool's latched drag still
    // reaches the tool; the controllers hold such a press back from every
    // tool but those whose own rule uses it (the cut tool's cancel).
    virtual bool takesSecondButton() const { return false; }
    // How far (camera space) the point under the pointer must move from a
    // press of this tool's gesture before the press is a drag: more than
    // half this distance (ViewGesture::dragButton).
    virtual double dragThreshold() const { return 1.0; }
    // Whether Ctrl+Z is the tool's alone: it drops something it holds that
    // no undo step has recorded yet (a pasted block), and the controller
    // leaves the history where it is.
    virtual bool keepsOwnUndo() const { return false; }
};
