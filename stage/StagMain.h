// StagMain.h - the stage-mode controller: side window, stage undo and redo,
// and the routing of view events to the current tool.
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
    void drawSideWindow() override;
    void drawToolPanel() override;
    void drawView() override;
    void onKey(int key, int scancode, int action, int mods) override;
    void onMouseButton(int button, int action, int mods) override;
    void onCursor(double x, double y) override;
    void onScroll(double dx, double dy) override;
    void onDrop(int count, const char** paths) override;

    // The stage scene: background, ground grid, the lit layouts and their
    // edges, and the pivot marker while the View tool is current.
    static void drawScene();

    static void newFileOpen();
    static void newFilePopup();
    static void dropPopup();
};
