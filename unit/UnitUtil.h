// UnitUtil.h - the shared base of unit mode's controller and tools: the
// edit-state reset, undo and redo, the commit of the floating layer, the
// unit-mode home view, and the side window that every unit tool draws (mode
// panel, view panel, palette area, layer panel) with the option window.
#pragma once

#include <string>

#include "app/CoreView.h"
#include "unit/UnitData.h"

class UnitUtil : public virtual UnitData, public virtual CoreView {
public:
    // Display options, floating layer, brush size and preview pose to their start values.
    static void resetEditState();
    // Undo (n < 0) or redo (n > 0) within the held steps, then re-mesh every
    // layer of the unit made current (snapshots share layers and meshes).
    // False when the budget refused the move (History::step): nothing moved.
    static bool stepHistory(int n);
    // Whether the floating layer was written over another layer than the
    // current one, or with other mirror flags than the current ones.
    static bool floatingStale();
    // Notes that the floating layer is being written over the current layer
    // with the current mirror flags.
    static void floatingWritten();
    // Puts a floating layer into the unit as one undo step; nothing without
    // one. False when the budget refused the step: the layer still floats.
    static bool commitFloating();
    // The current tool's commit: puts a floating layer down (one undo step)
    // before a panel acts; afterwards nothing of it floats. False when the
    // budget refused it: then the panel does not act, and the layer floats on.
    static bool commitCurrentTool();
    // Whether the view shows an edit of the current layer that is not in the
    // document yet: a floating layer (a primitive preview, a lifted or pasted
    // block) stands in for the layer.
    static bool previewShown();
    // The open-file dialog "load img", then the chosen picture as the current
    // unit's reference image (UnitRef).
    static void loadReferenceImage();

    // Frames the layer being edited; when it already is, the whole unit.
    ViewPose homePose() override;

    // The side window "##side" below its menu bar, then the option window;
    // a tool's settings, when given, take the palette's place.
    void drawSidePanel(void (*settings)() = nullptr);
    static void drawModePanel();
    static void drawPalettePanel();
    static void drawLayerPanel();
    static void drawOptionWindow();
    // Panel heights from the side panel's height: 0 mode, 1 view, 2 palette
    // (or a tool's settings), 3 layers.
    static float sidePanelHeight(int part);

    // Icon textures of the built-in image registry (0 when missing).
    static unsigned layerCheckIcon(int a, int b, int c);
    static unsigned iconTexture(const std::string& name);
    static void iconSize(const std::string& name, float size[2]);

    // Whether the current layer of the unit being edited is visible.
    static bool currentLayerVisible();
    // The layer flags of drawing and picking: in transparent mode only the current layer's own.
    static zq::Mem1<bool> drawnLayerFlags(const Unit& unit);
    // Whether a key is held, by the main window's key table (GLFW_KEY_*, or
    // zq::BaseWindow::kKeyAnyShift, kKeyAnyControl, kKeyAnyAlt).
    static bool keyHeld(int key);
    static bool spaceHeld();
    // Whether images rendered from the view may be out of date: a document
    // change, or this frame's only event a resize, button, wheel, key or
    // focus, or a cursor move with a button held.
    static bool viewMayHaveChanged();
};

// x <= px <= x + w - 1 and y <= py <= y + h - 1.
bool rectContains(const int rect[4], double px, double py);
