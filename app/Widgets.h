// Widgets.h - small Dear ImGui widgets and layout rules shared by the side
// panels of every mode: centred rows, vertical gaps, labelled field rows, the
// buttons that act on the press, the three-column toggle button, the
// colour-picker pop-up and the style scope guard.
#pragma once

struct ToolButtonPlace;

// Places the cursor for item k of a row of n items w pixels wide, centred in
// the current window; item 0 starts a new line.
void centerInRow(int n, float w, int k);

// A line of text drawn as a 280-pixel button in the pop-up's background
// colour, centred: the title of a dialog pop-up.
void popupTitle(const char* label);

// "ok##message" and "cancel##message", 100 pixels wide, centred as a pair.
// Returns 1 for ok, 2 for cancel, 0 when neither was pressed.
int okCancelRow();

// A vertical gap of h pixels with no further item spacing.
void vspace(float h);

// The label cell of a field row (the label 4 pixels in, a pixel lower), then
// the cursor on the same line 26 pixels after it, with frame padding (2, 2) and
// inner item spacing (1, 0) pushed for the field; the caller pops those two
// style variables after the field.
void fieldRowLabel(const char* label);

// Pushes the four colours of a button that looks disabled: flat light grey
// in every state, with the disabled text colour. Pop them with
// ImGui::PopStyleColor(4).
void pushDisabledButtonColors();

// A panel button (ImGui::Button with the label and size) that acts at the
// press of the left mouse button over it, not at the release: returns true in
// the frame of that press.
bool pressButton(const char* label, float w = 0, float h = 0);

// An on/off button in column 0, 1 or 2 of a centred three-column row; flips
// the flag at the press and returns whether it was pressed.
bool toggleButton(const char* label, bool& flag, int column);

// A tool button of a mode panel: the icon (a GL texture) w x h with frame
// padding 3 on a transparent ground, lit while its tool is `current`, and a
// tooltip of `name` followed by the hotkey (may be null) in the disabled
// colour. Returns true for a left press while it is hovered, also while a
// pop-up blocks it. `id` tells apart buttons that share an icon.
bool toolButton(int id, unsigned texture, float w, float h, bool current, const char* name, const char* hotkey);

// A tool button at its place in a mode panel's grid: column 0 starts a new
// line, the place's gap comes before it, and its size is 30 x 30 or the
// icon's own. The tooltip reads "label :" and the hotkey when there is one,
// else the label alone.
bool placedToolButton(int id, const char* icon, const ToolButtonPlace& place, bool current, const char* label,
                      const char* hotkey);

// The colour picker opened by a right click on the last item. Returns -1 not
// open, 0 opened this frame, 1 open (rgba follows the edit live), 2 ok,
// 3 cancel (rgba restored), 4 clear (opaque white). alphaMode 1 edits alpha.
int colorPickerPopup(const char* id, float rgba[4], int alphaMode);

// The byte colour of standard swatch (row, column) of the picker's 13 x 4 grid.
void standardColor(int row, int column, unsigned char rgb[3]);

// Counts the style variables, colours and item widths a panel pushes and pops
// exactly those, at pop() or when it goes out of scope.
struct StyleScope {
    int vars = 0;
    int colors = 0;
    int widths = 0;

    StyleScope() = default;
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;
    ~StyleScope() { pop(); }
    void pop();
};
