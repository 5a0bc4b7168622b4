// CtrlIF.h - the mode-controller interface (unit mode, stage mode); the
// defaults do nothing.
//
// A controller is one static object; the main window holds the current one
// and switches at the start of a frame. Its operations with a life-cycle
// meaning promise:
// - init: once per controller at start-up, before the first frame: the
//   document is fresh (or the start-up file is open) and the controller is
//   in its reset state.
// - enter: the controller has just become current; it makes its View tool
//   current directly (that tool's enter is not called) and shows its view.
// - leave: the controller stops being current; the current tool's leave has
//   already run, so nothing of a gesture is left half done.
// - reset: after a document is created or opened, or to return to the mode's
//   home: the View tool is current, the select tool is cleared and the view
//   goes to the document's home pose; the document itself is not changed.
// - resetRecord: what the controller keeps between events (its pick state,
//   its panels' menus, drags and pending renames) as at start-up; only the
//   editor's whole reset (resetEditingState) calls it.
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
    virtual void resetRecord() {}
};
