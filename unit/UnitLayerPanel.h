// UnitLayerPanel.h - the layer panel of the unit side window: the settings
// button of the layer tool, "+" (append a layer), the layer counter and the
// transparent-mode switch, then one row per layer (select, rename by double
// click, drag to reorder, context menu with rename, clone and delete) with
// its visibility icon. Selecting, hiding and renaming change the unit in
// place; "+", clone, delete and a drop are undo steps.
#pragma once

class UnitLayerPanel {
public:
    // What the panel remembers between frames is unit mode's
    // (UnitData::unitEdit.layerPanel).

    static void draw();
    // The menu, rename and hover state as at start-up.
};
