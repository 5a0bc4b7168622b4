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
};
