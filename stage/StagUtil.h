// StagUtil.h - the shared base of stage mode's controller and tools.
//
// It draws the stage side panel (the mode panel with the tool buttons and the
// view-axis widget, the view panel, the unit list with thumbnails) and the
// floating "option" window over the view; it gives the stage's home camera,
// the stage undo step, undo and redo, and the switch to unit mode that edits
// a unit of the stage.
#pragma once

#include <array>

#include "app/CoreView.h"
#include "stage/StagData.h"

class Stage;

class StagUtil : public virtual StagData, public virtual CoreView {
public:
    // The stage home view: the default view turned to look down at 50 degrees
    // from five times the distance, the pivot 12 above the origin; from the
    // home view itself, ten times the distance.
    ViewPose homePose() override;
    // A 10-pixel gap and the unit list.
    void drawUnitPanel() override;

    // The side panel inside "##side", then the option window.
    void drawSidePanel();
    static void drawModePanel();
    static void drawUnitList();
    void drawOptionWindow();
    // Where the option window of width x height goes: the top right corner of
    // the view rectangle (x, y, width, height) shrunk by 2 on every side. A
    // window taller than that room keeps its bottom in the view and moves
    // up, but not above the window's top; one wider keeps its left edge.
    static std::array<float, 2> optionWindowPos(const std::array<int, 4>& view, int width, int height);
    // Heights of the side panel's parts: 0 the mode panel, 2 the unit list
    // (or the layout panel a tool draws in its place).
    static float sidePanelHeight(int part);
    // Space (the View tool's key) held.
    static bool spaceHeld();

    // The current stage: the current slot of the stage ring.
    static Stage& stage();
    // Undo (n = -1) or redo (n = 1) within the held stage steps. The layout
    // tools forget the layout their edits go to and their gathered layouts.
    // A move the budget refused (History::step) leaves them as they are.
    static void stepHistory(int n);
    // The unit list's operations on the current stage, one undo step each:
    // a new empty unit appended and made current, nothing selected; moving
    // (a thumbnail dropped on another, j != i); cloning the current unit (a
    // deep copy right after it); deleting it (with its layouts). A unit
    // added takes a step of its own, so that one Ctrl+Z never takes back
    // the step before it too (with whatever was drawn into the new unit). A unit that would take the document past the
    // budget (DocumentBudget) is not added, and the pop-up says why.
    static void addEmptyUnit();
    static void moveUnit(int from, int to);
    static void cloneCurrentUnit();
    static void deleteCurrentUnit();
    // Unit mode with a fresh unit ring whose unit shares the layers of the
    // stage's current unit.
    static void editUnit();
};
