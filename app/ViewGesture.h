// ViewGesture.h - the one rule for how a gesture in the 3-D view ends.
//
// A gesture is a mouse press in the view that a tool took. It holds that
// tool until every button pressed during it is released again: each of
// those buttons' events reaches that tool, wherever the pointer is then
// (over a panel, outside the view or outside the window), and the GUI layer
// takes none of them. A second button pressed during a gesture joins it and
// reaches the same tool. A release that belongs to no gesture reaches no
// tool, so a press the view never saw cannot act at its release.
//
// Whatever acts on the document as a whole first ends the gesture as its
// releases would end it (CtrlUtil::settleCurrentTool); history keys wait
// while a gesture is held.
//
// The press record: a press of a button that the mode's pick state records
// (GesturePicks::takePress) holds that button and the tool the press goes
// to until the next release (or until a gated press ends it). The press
// becomes a drag for its tool once the point under the pointer has moved
// more than half that tool's drag threshold (the brush of a block stroke);
// the drag latch then holds until the press record ends, so the first move
// beyond the threshold decides it, whichever of a button event or a frame
// asks first. Apart from that, the press holds back other buttons (the
// gate, asked at button events) once that point has moved more than half a
// unit, whatever the tool's threshold, or once its tool's drag has latched;
// that latch too holds until the press record ends.
#pragma once

#include <functional>

#include "app/CoreIF.h"
#include "app/GesturePicks.h"

class ViewGesture {
public:
    // Whether a gesture is held, and whether button (GLFW) is one of its buttons.
    static bool held();
    static bool holds(int button);
    // The tool that holds the gesture; null when none.
    static CoreIF* tool();
    // Hands a mouse-button event of the view to its tool: a press to the
    // gesture's tool, or, starting a gesture, to `target` (the tool that
    // takes a press at the pointer; null when none does); a release to the
    // gesture's tool when the gesture holds its button, else to no tool.
    static void route(CoreIF* target, const ToolEvent& event);
    // Ends the gesture: for every button it holds, `release` is called with
    // the button (the controller hands that release on), and the button is
    // let go whatever `release` does.
    static void end(const std::function<void(int button)>& release);

    // Starts a press record for `button` when `picks` records a press of it
    // (its press record then holds the hover record); the press goes to the
    // gesture's tool, else to `target`, and that tool's threshold decides
    // the drag. The picks are kept for the calls below either way, until
    // endPress.
    static void takePress(GesturePicks& picks, int button, CoreIF* target);
    // The button of the press record; kNoButton when there is none.
    static int pressedButton();
    // The pressed button once the press has become a drag for its tool
    // (latched until the press record ends), else kNoButton, also while either
    // pick record is invalid.
    static int dragButton();
    // The pressed button once the press holds back other buttons (moved
    // beyond half a unit, or a drag for its tool; latched until the press
    // record ends), else kNoButton, also while either pick record is invalid.
    // Decides the gate alone, never the tool's drag.
    static int gateButton();
    // Whether the drag latch is set (without deciding it).
    static bool dragLatched();
    // The distance beyond half of which a press holds back other buttons.
    static constexpr double kGateThreshold = 1.0;
    // The threshold deciding the latch: that of the press's tool, 1 without one.
    static double dragThreshold();
    // Ends the press record: no button, no latch, the picks' press record
    // cleared and the picks let go.
    static void endPress();
};
