// UnitLayerPanel.h - the layer panel of the unit side window: the settings
// button of the layer tool, "+" (append a layer), the layer counter and the
// transparent-mode switch, then one row per layer (select, rename by double
// click, drag to reorder, context menu with rename, clone and delete) with
// its visibility icon. Selecting, hiding and renaming change the unit in
// place; "+", clone, delete and a drop are undo steps.
#pragma once

class UnitLayerPanel {
public:
    static constexpr int kRows = 20;  // a unit holds at most 20 layers
    static int layerMenuIndex;        // the layer of the last context menu, and the one dragged
    static int renameRequest;         // the layer whose name field opens next frame
    static int renameIndex;           // the layer whose name is being edited
    static unsigned char layerHover[kRows];

    static void draw();
    // The menu, rename and hover state as at start-up.
    static void resetRecord();
};
