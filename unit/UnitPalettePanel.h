// UnitPalettePanel.h - the palette and colour-mix panel of the unit side
// window: the current drawing colour, the mix box (up to six palette colours
// mixed as one drawing colour, ordered or random), and the palette as a grid
// of swatches eight to a row with a check mark on the colours the current
// layer uses.
//
// A click on a swatch makes it the current colour; a right-button release
// opens its colour picker (one undo step per opening, taken back on "cancel"
// or an unchanged "ok", kept however else the picker closes); dragging a swatch onto another copies it there (with
// Control held: moves it, the source turning white and its voxels following)
// and onto the mix box adds it to the mix. The line button at the start of
// the hovered row opens a pop-up that loads one of 25 eight-shade ramps into
// that row. Palette writes stop at the palette's real size.
#pragma once

#include "document/Unit.h"
#include "zq/Texture.h"
#include "zq/Vec.h"

class UnitPalettePanel {
public:
    // What the panel remembers between frames is unit mode's
    // (UnitData::unitEdit.palettePanel).
    static zq::Texture mixPreview;  // 30 x 30 picture of the mix pattern, made again when the mix changes

    // Draws the panel inside the side window.
    static void draw();
    // The hover, drag and pop-up state as at start-up (the mix preview stays).
    // The colour picker of entry index; called right after its swatch.
    static void editPaletteColor(const char* popupId, int index);
    // The line button's pop-up; called right after the row's line button.
    static void paletteLinePopup(int rowStart);
    // Click handling of mix box k; called right after the box.
    static void mixColorSwatch(int k);

    // Ramp n of the line pop-up: 0 white, 1 grey, 2 .. 25 the hues
    // (n - 2) x 15 degrees. Its swatch colour and its shade k (0 .. 7).
    static zq::Col3 rampSwatchColor(int n);
    static zq::Col3 rampShade(int n, int k);
    // The ramp that pop-up swatch i (0 .. 25) stands for.
    static int rampOfSwatch(int i);
    // Shades 0 .. 7 of ramp n into the entries start .. start + 7 that exist,
    // alpha 1, as one undo step; then the layers' colours follow.
    static void loadRamp(int start, int n);
    // A swatch s dropped on entry j: one undo step copying (move: moving) s onto j.
    static void dropOnEntry(int j, int s, bool move);
    // A swatch s dropped on mix box k: adds s (when not negative) and makes the mix current.
    static void dropOnMix(int k, int s);
    // Empties the mix and makes palette colour 0 current.
    static void clearMix();
    // Writes RGBA floats (each rounded to 8 bits) into entry index of u's
    // palette when it has that entry.
    static void writeEntry(Unit& u, int index, const float rgba[4]);
    // The picker's pop-up closed with r (2 ok, 3 cancel, 4 clear): the
    // picker's undo step kept, taken back or given white.
    static void closePicker(int r);
    // The unit the picker writes: its undo step's. Should something else
    // have moved the unit ring on while the picker stayed open (a tool put
    // its block down), what it writes from then on takes a step of its own.
    static Unit& pickerUnit();
    // Ends the open picker's undo step, keeping it, once its pop-up is
    // closed other than by its buttons (a click outside it, Escape, another
    // tool, another pop-up), whether or not the palette was drawn; with
    // evenIfOpen also while the pop-up is open (unit mode left or reset).
    // Run by unit mode every frame, so that no step stays open beyond the
    // frame its picker closed in.
    static void endPicker(bool evenIfOpen = false);
};
