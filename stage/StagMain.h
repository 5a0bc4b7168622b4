// StagMain.h - the stage-mode controller.
//
// The document is the current slot of the stage ring. The controller draws
// the side window's menu bar ("file" menu and mode bar), routes view events
// to the current stage tool (the View tool while Space is held), keeps the
// press snapshot of the stage pick state, switches tools with A, S and F,
// steps stage undo and redo with Ctrl+Z and Ctrl+Y and saves with Ctrl+S.
//
// The view: the stage is drawn into a cached four-sample picture only in
// frames with input, a held button, a camera animation or a change of the
// view or the stage; other frames show the cached picture again with one
// blit. The pick pictures are redrawn only when something changed and no
// button is held and the camera is still, so a drag picks against the scene
// as it was when the drag began; the cursor is read against them every frame.
#pragma once

#include "app/CtrlIF.h"
#include "app/CtrlUtil.h"
#include "stage/StagUtil.h"

class StagMain : public StagUtil, public CtrlUtil, public virtual CtrlIF {
public:
    void init() override;
    void enter() override;
    void leave() override;
    void reset() override;
    void resetRecord() override;
    void drawSideWindow() override;
    void drawToolPanel() override;
    void drawView() override;
    void onKey(int key, int scancode, int action, int mods) override;
    void onMouseButton(int button, int action, int mods) override;
    void onCursor(double x, double y) override;
    void onScroll(double dx, double dy) override;
    void onDrop(int count, const char** paths) override;

    // The stage picture: background, ground grid, the lit layouts and their
    // edges, the selected layout's box under the move tool, and the pivot
    // marker while the View tool is current or Space is held.
    static void drawScene();

    static void newFileOpen();
    static void newFilePopup();
    static void dropPopup();
};
