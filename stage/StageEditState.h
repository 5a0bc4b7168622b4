// StageEditState.h - stage mode's editing state, one record for the whole
// process (StagData::stageEdit): what the side window, the unit list and the
// option window remember between frames, and the new-file pop-up's size. A
// default-constructed record is the state at start-up, so
// `StagData::stageEdit = {}` is the reset. The display options are the
// shell's (CoreData::shell.stageOptions); the pick state
// (StagData::stagePick), the stage camera kept while unit mode is current
// (StagData::savedStageView) and the previous frame's record (stageSnapshot)
// are records of their own.
#pragma once

#include "app/CtrlUtil.h"
#include "zq/Quat.h"
#include "zq/Vec.h"

struct StageEditState {
    // The "file" menu, and the edge length of a new document's model.
    CtrlUtil::FileMenuState stageFileMenu;
    int stageNewFileSize = 48;
    // Highlight of the view-axis widget for the next frame: 0 plain, 1 hovered, 2 active.
    int stageAxisWidgetState = 0;
    // The thumbnail under the mouse in the last frame, and the payload of a thumbnail drag.
    int stageHoveredUnit = -1;
    int stageDragUnit = 0;
    // The option window: collapsed at its next display; its size.
    bool stageOptionCollapse = true;
    int stageOptionWidth = 216;
    int stageOptionHeight = 100;
    // The camera rotation last shown in the option window (once shown), and
    // its angles in degrees.
    bool stageAnglesKnown = false;
    zq::Quat stageAngleRef = {0, 0, 0, 1};
    zq::Vec3 stageAngles = zq::Vec3(0, 0, 0);
};
