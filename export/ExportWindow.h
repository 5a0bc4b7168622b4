// ExportWindow.h - the modal export window of unit mode and stage mode.
//
// A pop-up without a title bar ("##export window") with the tab bar "export
// tab". Unit mode: the tab "3d model" (a 3-D preview of the visible layers,
// the voxel size, the formats with a unit writer, two to a row: ply, stl, dae
// and, for a unit with bones, pmx) and the tab "blue print" (the lowest
// blueprint slice, millimetres per voxel kept within 2 .. 40, the print size
// A4, A3 or A2). Stage mode: "3d model" with the formats with a stage writer
// in one row, ply and stl. The formats are the rows of ExportFormat.h, in
// their order. Each tab has "ok" and "cancel"; a 3-D preview is rendered once
// per opening from the view of that moment.
//
// Ok asks for the file and writes it. The window closes when the file was
// written; after a cancelled save dialog the "3d model" tabs stay open and
// "blue print" closes. An export that fails leaves the window open with
// "export error" under the settings and, under that, the file and why
// (app/WriteMessage.h); the buttons move down below it. A message shows from
// the frame after the one that set it, in a window already sized for it,
// so that it is never cut. A "3d model" voxel size its format
// cannot write (FiniteExport.h) asks for no file: the window says why
// ("size not above 0", "too small (min ...)", "too large (max ...)"). The blueprint's ok is greyed and does
// nothing while the drawings would not fit on a page of the print size
// ("voxel > print size"), by the same test the SVG writer makes.
//
// The window keeps a plain pointer to the unit or stage it was opened for;
// being modal, it keeps every editing command away from them while open.
#pragma once

#include "zq/Mem.h"

class Unit;
class Stage;
struct ViewPose;

// Hands the editor's save dialog (app/FileDialog, starting at the current
// directory) to the exports.
void installExportDialog();

// Open the window for the unit (its merged model rebuilt by the caller) or
// the stage, the previews seen from view. Nothing opens when the pop-up table
// is full.
void openUnitExportWindow(const Unit& unit, const ViewPose& view);
void openStageExportWindow(const Stage& stage, const ViewPose& view);

class ExportWindow {
public:
    // The pop-up's callbacks.
    static void renderUnitPreview(const Unit& unit);
    static void drawUnitTabs(const Unit& unit);
    static void renderStagePreview(const Stage& stage);
    static void drawStageTabs(const Stage& stage);
    // The ok actions: whether the window closes.
    static bool exportUnit(const Unit& unit);
    static bool exportStage(const Stage& stage);
    static bool exportBlueprint(const Unit& unit);

    // The blueprint preview: the slice's cells as 6 x 6 blocks inside grey
    // lines, 7 pixels a cell, centred on a white 195 x 195 RGB image.
    static zq::Mem2<zq::Col3> blueprintPreview(const zq::Mem2<zq::Col3>& slice);
    // Millimetres per voxel as the field keeps them: within 2 .. 40, held at
    // single precision.
    static double clampBlueprintSize(double mm);
    // Whether the drawings of the current slices would not fit on a page.
    static bool blueprintTooLarge();
};
