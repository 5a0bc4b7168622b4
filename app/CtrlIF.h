// CtrlIF.h - the mode-controller interface (unit mode, stage mode); the
// defaults do nothing.
#pragma once

class CtrlIF {
public:
    virtual ~CtrlIF() = default;
    virtual void init() {}
    virtual void enter() {}
    virtual void leave() {}
    virtual void reset() {}
    virtual void drawSideWindow() {}
    virtual void drawToolPanel() {}
    virtual void drawView() {}
    virtual void onKey(int, int, int, int) {}
    virtual void onMouseButton(int, int, int) {}
    virtual void onCursor(double, double) {}
    virtual void onScroll(double, double) {}
    virtual void onDrop(int, const char**) {}
};
