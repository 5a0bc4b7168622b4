// CoreIF.h - the tool interface. Every unit tool, stage tool and the render
// core implement it; the defaults do nothing. Key, button, action and
// modifier values are GLFW's.
//
// The input operations (onKey, onMouseButton, onCursor, onScroll) hear
// their event, and the input state it came with, in one record
// (ToolEvent.h) that the controller builds.
//
// A tool is one static object that lives for the whole run. What it keeps
// between events sits in its record (a process-wide struct beside the object,
// or its own members), which resetRecord puts back as at start-up. The
// operations below with a life-cycle meaning promise:
// - enter: the tool has just become the current tool (the main window's
//   switch at the start of a frame); it starts from a clean slate for its own
//   gesture state. Not called when a controller makes its View tool current
//   directly.
// - leave: the tool stops being current (a switch of tool or controller). It
//   keeps nothing half done: what it holds that belongs in the document (a
//   lifted block, a placed preview) is put down as an undo step, and anything
//   it shows only while current is dropped.
// - clear: the controllers' reset (a new or opened document, a return to the
//   mode's home) calls it on the select tool: the tool forgets what it
//   copied or lifted from the old document without writing it anywhere.
// - reset: what the tool built from the document is out of date (the unit
//   controller calls it on the render tool when the unit's options changed;
//   tools also run it from their own enter and leave): it drops previews and
//   pictures made from the old state, writes nothing to the document and
//   pushes no undo step.
// - commit: before the layer panel changes the layer list, the tool writes
//   what it holds for the current layer (a floating layer) into the unit as
//   its own undo step; with nothing held it does nothing.
// - resetRecord: the tool's record as at start-up, whatever it held (nothing
//   written to the document, no undo step); only the editor's whole reset
//   (resetEditingState) calls it.
#pragma once

struct ToolEvent;

class CoreIF {
public:
    virtual ~CoreIF() = default;
    virtual void clear() {}
    virtual void enter() {}
    virtual void leave() {}
    virtual void reset() {}
    virtual void drawPanel() {}
    virtual void drawView() {}
    virtual void onKey(const ToolEvent&) {}
    virtual void onMouseButton(const ToolEvent&) {}
    virtual void onCursor(const ToolEvent&) {}
    virtual void onScroll(const ToolEvent&) {}
    virtual void commit() {}
    virtual void resetRecord() {}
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
    // The unit controller has just handled Ctrl+Z (n = -1: the history
    // stepped back, unless keepsOwnUndo) or Ctrl+Y (+1). Called whatever the
    // layer panel shows, before the key itself reaches the tool (only while
    // the current layer is visible): what the tool holds over the step left
    // goes with that step (a lifted block back where it came from).
    virtual void onHistoryKey(int) {}
};
