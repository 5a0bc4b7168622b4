// CoreData.h - the empty virtual base through which every tool, both
// controllers, the camera and the main window reach the shell's editing
// state (ShellState.h): the current view, the current and requested tool and
// controller, the change word and the view-drawing request flags. The state
// is static: one record for the whole process.
#pragma once

#include "app/CoreIF.h"
#include "app/ToolEvent.h"
#include "app/ShellState.h"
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

    static ShellState shell;

    virtual ~CoreData() = default;
};

// Axis directions and colours X, Y, Z shared by the drawing code and the tools.
#include "zq/Vec.h"
extern const zq::Vec3 axisDir[3];
extern const zq::Col3 axisColor[3];
