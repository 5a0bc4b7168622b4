// UnitUtil.h - the shared base of unit mode's controller and tools, with the
// side panels that every unit tool draws.
#pragma once

#include "app/CoreView.h"

class UnitUtil : public virtual CoreView {
public:
    // The side window below the menu bar: the mode panel (tool buttons and
    // the view-axis widget) and the view panel.
    void drawSidePanel();
    static void drawModePanel();
    // Panel heights from the side panel's height: 0 mode, 1 view, 2 palette
    // (or a tool's settings), 3 layers.
    static float sidePanelHeight(int part);
    // GL texture id of the icon "uedit_<n>".
    static unsigned toolIcon(int n);
};
