// CoreData.h - the empty virtual base through which every tool, both
// controllers, the camera and the main window reach the process-wide editing
// state: the current view, the current and requested tool, the change word
// and the view-drawing request flags. The state is static: one instance for
// the whole process.
#pragma once

#include "app/CoreIF.h"
#include "app/ToolEvent.h"
#include "app/ViewPose.h"

class CoreData {
public:
    // Bits of the change word.
    enum ChangeFlag {
        ChangeView = 2,
        ChangeLayer = 4,
        ChangeHistory = 8,
        ChangePalette = 16,
        ChangeOptions = 32,
    };

    static ViewPose view;
    static CoreIF* currentTool;
    static CoreIF* pendingTool;
    static int changeWord;
    static bool pickRedraw;    // the pick buffers need redrawing
    static bool pickRedrawForced;  // redraw the pick buffers at once (unit mode: after a key release)
    static bool unitViewRedraw;  // the unit view needs redrawing
    // Set while drawing a frame by whatever changes the screen without input
    // (a progressive render); the main window then draws the next frame too.
    static bool frameWanted;

    virtual ~CoreData() = default;
};

// Axis directions and colours X, Y, Z shared by the drawing code and the tools.
#include "zq/Vec.h"
extern const zq::Vec3 axisDir[3];
extern const zq::Col3 axisColor[3];
