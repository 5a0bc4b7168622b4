// ShellState.h - the shell's editing state, one record for the whole
// process (CoreData::shell): the current view and its camera animation, the
// current and requested tool and controller, the change word and the
// view-drawing requests, both modes' display options, the gesture the view
// holds, the dropped file waiting for its pop-up, and what the mode bar and
// the colour picker remember between frames. A default-constructed record
// is the state at start-up, so `CoreData::shell = {}` is the shell's reset.
#pragma once

#include "app/ViewPose.h"
#include "zq/Pose.h"
#include "zq/Vec.h"

class CoreIF;
class CtrlIF;
class GesturePicks;

// The unit-mode display options: the frame compares the record as a whole.
struct UnitViewOptions {
    unsigned char rotationLock = 1;  // 1 turntable orbit, 0 free rotation
    unsigned char transparent = 0;   // layers other than the current one drawn faint
    int mirror = 0;                  // mirror editing: bits X 1, Y 2, Z 4
    bool operator==(const UnitViewOptions&) const = default;
};

struct StageOptions {
    unsigned char sceneFlag = 0;  // read by the stage scene drawing
    unsigned char rotationLock = 1;
    unsigned char more[6] = {};
    bool operator==(const StageOptions&) const = default;
};

// The gesture of the view (ViewGesture.h): the tool it holds and its
// buttons, and the press record.
struct GestureState {
    struct Press {
        int button = -1;  // kNoButton: no press
        GesturePicks* picks = nullptr;
        CoreIF* tool = nullptr;
        bool latched = false;      // a drag for its tool
        bool gateLatched = false;  // other buttons held back
        bool operator==(const Press&) const = default;
    };
    CoreIF* owner = nullptr;
    unsigned buttons = 0;  // one bit per GLFW button
    Press press;
    bool operator==(const GestureState&) const = default;
};

struct ShellState {
    ViewPose view;
    // The camera animation (CoreView::animateCameraTo): its target, its
    // pivot and the frames left; -1 idle.
    zq::Pose animTarget = {{0, 0, 0, 0}, zq::Vec3(0, 0, 0)};
    zq::Vec3 animPivot = zq::Vec3(0, 0, 0);
    int animFrames = -1;

    CoreIF* currentTool = nullptr;
    CoreIF* pendingTool = nullptr;
    CtrlIF* currentController = nullptr;
    CtrlIF* pendingController = nullptr;

    int changeWord = 0;
    bool pickRedraw = false;        // the pick buffers need redrawing
    bool pickRedrawForced = false;  // redraw the pick buffers at once (unit mode: after a key release)
    bool unitViewRedraw = false;    // the unit view needs redrawing
    // Set while drawing a frame by whatever changes the screen without input
    // (a progressive render); the main window then draws the next frame too.
    bool frameWanted = false;

    UnitViewOptions unitOptions;
    StageOptions stageOptions;

    GestureState gesture;

    // A dropped file waiting for the drop pop-up's answer: its path in the
    // system's encoding, and the choice (0 import, 1 replace).
    char dropPath[512] = {};
    int dropChoice = 0;

    // Whether the mode bar's "stage" and "unit" buttons were under the mouse last frame.
    bool modeBarHover[2] = {false, false};

    // The open colour picker (one at a time): the colour when it opened and
    // the colour being edited.
    float pickerAtOpening[4] = {};
    float pickerEdited[4] = {};
};
