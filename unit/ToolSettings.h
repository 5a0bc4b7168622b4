// ToolSettings.h - widgets shared by the settings panels that the primitive,
// select and layer tools show in the palette's place: the labelled rows of
// integer fields and the buttons at the bottom of the panel.
#pragma once

// One row: the axis letter ("X", "Y", "Z"), an integer field 78 pixels wide at
// x = 19 and, when b is given, a second one at x = 107; the axis is pushed as
// the ImGui ID. Returns whether a field changed.
bool axisIntRow(int axis, const char* idA, int* a, const char* idB, int* b);

// One or two buttons 80 pixels wide, centred on a row 35 pixels above the
// bottom of the current child window, acting at the press. Returns 1 or 2 for
// the button pressed, else 0.
int bottomButtons(const char* first, const char* second);
