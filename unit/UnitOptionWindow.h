// UnitOptionWindow.h - the "option" window in the top right corner of the
// unit view. Tab "basic": perspective, edges and grid, mirror editing, the
// reference image (load, move, clear, opacity); tab
// "camera": the camera position and angles as numbers, with the rotation
// lock; tab "status": frame rate, memory and polygon count. It starts
// collapsed, is 216 pixels wide and fits its height to its content.
#pragma once

#include "zq/Quat.h"

class UnitOptionWindow {
public:
    static const int width = 216;
    // What the window remembers between frames is unit mode's
    // (UnitData::unitEdit.optionWindow).

    static void draw();
    // The window's top-left corner hugging the view's top right corner.
    static void placement(int windowWidth, const int viewRect[4], int h, float out[2]);
};
