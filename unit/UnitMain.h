// UnitMain.h - the unit-mode controller: side window, hotkeys, undo and redo,
// and the routing of view events to the current tool.
#pragma once

#include "app/CtrlIF.h"
#include "app/CtrlUtil.h"
#include "unit/UnitUtil.h"

class UnitMain : public UnitUtil, public CtrlUtil, public virtual CtrlIF {
public:
    void init() override;
    void enter() override;
    void reset() override;
    void drawSideWindow() override;
    void drawToolPanel() override;
    void drawView() override;
    void onKey(int key, int scancode, int action, int mods) override;
    void onMouseButton(int button, int action, int mods) override;
    void onCursor(double x, double y) override;
    void onScroll(double dx, double dy) override;
    void onDrop(int count, const char** paths) override;

    static void newFileOpen();
    static void newFilePopup();
    static void dropPopup();

    // The unit-mode scene: background, layers, the current layer's frame and
    // edges, and the pivot marker while the View tool is current.
    static void drawScene();

    // A solid 16^3 block of palette colour 0 centred in the current layer.
    static void makeDefaultModel();
    // Re-meshes every layer of the current unit (after undo and redo).
    static void remeshCurrentUnit();
};
