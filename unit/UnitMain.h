// UnitMain.h - the unit-mode controller: side window, hotkeys, undo and redo,
// the routing of view events to the current tool with the press bookkeeping
// of the pick state, and the 3-D view: a cached multisampled picture redrawn
// only on input, camera animation and document, palette or display changes,
// and the pick buffers rendered only when no button is held.
#pragma once

#include "app/CtrlIF.h"
#include "app/CtrlUtil.h"
#include "unit/UnitUtil.h"

namespace zq {
struct FrameBuffer;
}

class UnitMain : public UnitUtil, public CtrlUtil, public virtual CtrlIF {
public:
    void init() override;
    void enter() override;
    // Unit mode keeps nothing of the document while another mode is
    // current: its pick pictures and the layers they were drawn from go
    // (enter draws them again), so that a document replaced in stage mode
    // leaves no layer of the old one behind.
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

    static void newFileOpen();
    static void newFilePopup();
    static void dropPopup();

    // The unit-mode scene: background, layers (others faint in transparent
    // mode), the current layer's frame with the mirror planes and its edges,
    // the pivot marker and the reference image.
    static void drawScene();
    // Pictures of the 3-D view drawn since the start (not those shown again).
    static long viewDraws;
    // The 3-D view's picture as last drawn (what the view shows outside the
    // Render tool).
    static const zq::FrameBuffer& viewPicture();

    // A solid 16^3 block of palette colour 0 centred in the current layer.
    static void makeDefaultModel();
};
