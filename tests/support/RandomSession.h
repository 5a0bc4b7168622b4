// RandomSession.h - seeded random sequences of user input given to the real
// main window, with the document checked after every input and at the end.
//
// A sequence is made from its seed alone: a list of inputs (pointer moves
// inside and outside the view and over the panels, presses, drags and
// releases of the three buttons, Shift, Ctrl, Alt, E and Space held and let
// go, the wheel, tool keys, Ctrl+Z, Ctrl+Y, Ctrl+S with its dialog and
// question answered, Enter, Delete, Ctrl+C/X/V, the mode bar, tool buttons,
// panel items and their main buttons, a dropped project, VOX or picture
// file, drags inside and between panels, text typed into a field and left
// there or ended with Enter, Tab or Escape, the file menu's items with their
// dialogs answered or cancelled, the reference picture loaded, the window
// resized or losing the focus mid-gesture, a key held across a mode switch;
// from generation 3 the stage's unit list: a click or a double click on a
// unit, "+", the unit menu's clone, delete and edit, the mode bar with
// another unit made current, a tool key, tool button or the mode bar while a
// colour picker or a drag in the view is open, Escape over an open pop-up,
// and a block lifted or pasted then put down by Enter, Ctrl+C, another tool,
// the mode bar or a dropped file, which may fail to load or be over the
// budget; from generation 4 "file", "load" over the document as it stands,
// its question over unsaved changes answered or left open, and the stage's
// "import"; from generation 5 a click given whole, press and release, before
// the next input with no frame between them: keys and clicks right behind
// a click), each with the frames that follow it. Buttons and keys reach the
// window through the X server (XInput.h), as a user's do. Where an input lands (a gizmo arrow, an item of a
// panel) is found from the editor's state when the input is given, so the
// same seed gives the same inputs and the same result in every run that
// starts from the editor's start state (reset()).
//
// After each input the InteractionChecker compares the document with what it
// was; every file written by a save is loaded again and compared with what
// was shown before it (a save that writes nothing leaves the old file at its
// path as it was), every exported file must be whole in its format, and
// nothing else may be left in the folder. Under a budget of the sequence's
// own (RandomOptions::budget) the checker holds the budget's rules too. At the end every button and key is let go, the
// document is saved once more and compared, any floating block is put down
// (Enter), and the history makes a round trip: undo to the oldest kept step,
// redo to the newest and back to where it was, every step giving back the
// document it gave before; then the other mode is entered through the mode
// bar and its history makes the same round trip. The floating block's
// put-down and the round trips run under the machine's budget: they check
// what the steps hold, and a small budget would refuse the put-down or the
// way back to a larger document.
//
//   support::RandomSession session;
//   const support::RandomResult r = session.run(seed, options);
//   if (!r.ok) ... r.rule, r.what, r.step, r.log
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/FileDialog.h"
#include "support/InteractionChecker.h"
#include "support/TempDir.h"

struct ImGuiWindow;

namespace support {

// The sequences a seed gives: 1 as first made (the regression rows found
// then replay them), 2 with the inputs that reach into the panels, files
// and the window, 3 with the stage's units, pop-ups and drags cut short,
// and floating blocks put down, 4 with "load" over the document as it
// stands and the stage's "import", 5 with clicks given whole right before
// the next input.
constexpr int kRandomGeneration = 5;

struct RandomOptions {
    int inputs = 20;        // inputs per sequence
    int generation = kRandomGeneration;
    bool print = false;     // print each input as it is given
    std::vector<int> keep;  // when not empty: give only these inputs of the sequence
    // The document budget of the sequence in bytes (DocumentBudget::setLimit),
    // with the checks of its rules; 0: the machine's, checked as always.
    int64_t budget = 0;
};

struct RandomResult {
    bool ok = true;
    std::string rule;              // the rule broken
    std::string what;              // what was seen
    int input = -1;                // the input after which it was seen; -1: in the checks at the end
    std::vector<std::string> log;  // every input as given
};

class RandomSession {
public:
    // Kinds of input, in the order of their weights' table.
    enum class Kind {
        Move, Arrow, ArrowDrag, Press, Release, Click, Drag, Modifier, Wheel, ToolKey, Undo, Redo, Save, Enter, Erase,
        Clipboard, ModeBar, ToolButton, PanelItem, MainButton, Drop, Idle,
        // Generation 2.
        PanelDrag, Type, FileMenu, Resize, FocusLoss, HeldSwitch,
        // Generation 3.
        UnitTile, UnitPlus, UnitMenu, OtherUnit, PickerSwitch, DragSwitch, Escape, FloatPutDown,
        // Generation 4.
        Load, StageImport,
    };
    struct Input {
        Kind kind;
        uint32_t a, b, c;  // the random numbers it was made from
        int frames;        // frames drawn after it (0: it shares the next input's)
    };

    RandomSession();
    ~RandomSession();
    RandomSession(const RandomSession&) = delete;
    RandomSession& operator=(const RandomSession&) = delete;

    // The inputs of a sequence.
    static std::vector<Input> make(uint64_t seed, int count, int generation = kRandomGeneration);
    // Brings the editor to its start: unit mode, the default cube, the View
    // tool, nothing held, no pop-up, no path.
    void reset();
    // Resets, and what the document then costs as estimated under `budget`
    // (DocumentBudget): a budget below it refuses every sequence's first edit.
    int64_t freshDocumentBytes(int64_t budget);
    RandomResult run(uint64_t seed, const RandomOptions& options);
    // Gives one input as the sequence would (for tests of the checks).
    void give(const Input& in);
    InteractionChecker& checker() { return checker_; }
    // Draws frames as the sequence does, and more while input waits for the
    // GUI layer (the loop draws a frame for each change of a button or key).
    void frames(int n);
    // One frame of the window, with the checker's look around it.
    void frame();
    // A left drag as panel drags make it: pressed at `from` (Ctrl held
    // around the press when asked), moved to `to` in `steps` frames, let go
    // there unless letGo is false.
    void drag(const double from[2], const double to[2], int steps, bool ctrl, bool letGo);
    // Whether a written file is whole in the format its extension names
    // (".ply", ".stl", ".dae", ".pmx", ".svg", ".png" by their structure, the
    // file of another export format by not being empty); the problem when not.
    static std::string wholeFileProblem(const std::string& bytes, const std::string& extension);
    // The checks of a sequence's end; false when one failed.
    bool finish();
    // Frames drawn by all sessions, and the time they took (for speed figures).
    static int64_t framesDrawn() { return frameCount_; }
    static double frameSeconds() { return frameSeconds_; }

private:
    void pointerTo(double x, double y);
    void moveAlong(double x, double y, int steps);
    void button(int b, bool press);
    void keyStroke(int key, int extraMods);
    void modifier(int which);
    // Lets go of every modifier key held, a frame after each, as a user does
    // before pressing a tool key (with Ctrl held, S would save); whether any was.
    bool letGoOfModifiers();
    // Moves there (a frame), presses (a frame) and releases the button.
    void clickAt(double x, double y, int mouseButton);
    // A window point chosen by a: on the model (45%), anywhere in the view,
    // over the side panel, over the option window, outside view and panels,
    // or along the view's edge; b places it there.
    void targetPoint(uint32_t a, uint32_t b, double out[2]);
    // A point on a gizmo arrow of the current tool (a picks the arrow and the
    // place along it); false when the tool shows none.
    bool arrowPoint(uint32_t a, double out[2]);
    // Clicks an item (chosen by pick) of the band yFrom .. yTo of a window
    // (negative: from its bottom; 0 for yTo: to its bottom), or a point of
    // the band when it holds none; false then.
    bool clickItemIn(const char* window, float yFrom, float yTo, uint32_t pick, int mouseButton);
    // Clicks the item labelled `label` of a window, looked for in its top
    // `height` pixels (all of it when 0).
    bool clickLabel(const char* window, const char* label, float height = 0);
    // Where that item is; false when it is not found.
    bool findLabel(const char* window, const char* label, float height, double out[2]);
    // A point of an item (chosen by pick) of a window; false when it shows none.
    bool pointOfItem(const char* window, uint32_t pick, double out[2]);
    // The file dialogs' answers: the fixtures to open, the files to write in
    // the folder; none while cancelDialogs_.
    FileDialogAnswer answerDialog(const FileDialogRequest& r) const;
    // Clicks the item whose ID is the labels' path from a window (an item in
    // a tab of a tab bar: {"bar", "tab", "item"}).
    bool clickPath(const char* window, std::initializer_list<const char*> labels, float height = 0);
    // Opens tab `tab` of the option window, expanding the window first.
    bool openOptionTab(const char* tab);
    // Selects copy `pick` (modulo their number) with the move tool by a click
    // on the middle of its box; false when none was selected.
    bool selectCopy(uint32_t pick);
    // "ok" (8 in 10), "cancel" or nothing for an open question pop-up.
    void answerPopup(uint32_t choice);
    // One input given, by its kind (give: what is printed and noted around it).
    void act(const Input& in, std::ostringstream& what);
    // The pointer moved to a target point (Move) or to a gizmo arrow (Arrow).
    void movePointer(const Input& in, std::ostringstream& what);
    // A gizmo arrow grabbed with the left button and dragged, mostly let go.
    void dragArrow(const Input& in, std::ostringstream& what);
    // The button an input presses: left 7 in 10, right 2, middle 1.
    static int buttonOf(const Input& in);
    // A press (Press) or a click (Click), where the pointer is or on the model;
    // a held button is released instead.
    void pressButton(const Input& in, std::ostringstream& what);
    void releaseButton(const Input& in, std::ostringstream& what);
    // A press, a move in steps and a release of one button.
    void dragButton(const Input& in, std::ostringstream& what);
    // Modifiers, the wheel, tool keys and the shortcuts.
    void pressKeys(const Input& in, std::ostringstream& what);
    // The mode bar, the tool buttons, an item of a shown window, the main buttons.
    void clickPanel(const Input& in, std::ostringstream& what);
    void clickMainButton(const Input& in, std::ostringstream& what);
    // A project, VOX or picture file dropped on the window, imported or opened.
    void dropFile(const Input& in, std::ostringstream& what);
    // One file dropped, "replace" or "import" chosen, the question answered by `answer`.
    void dropPath(const std::string& path, bool replace, uint32_t answer, std::ostringstream& what);
    // The frames drawn after an input, and a pending switch carried out.
    void framesAfter(const Input& in);
    // Where the session stands: mode, tool, the mode's history, the document's hash.
    static std::string standing();
    // The inputs of generation 2.
    void panelDrag(const Input& in, std::ostringstream& what);
    void typeIntoField(const Input& in, std::ostringstream& what);
    // The "file" menu's item `item` (null: one chosen by the input), and
    // what it opened answered.
    void fileMenu(const Input& in, std::ostringstream& what, const char* item = nullptr);
    void referencePicture(const Input& in, std::ostringstream& what);
    void resize(const Input& in, std::ostringstream& what);
    void loseFocus(const Input& in, std::ostringstream& what);
    void heldSwitch(const Input& in, std::ostringstream& what);
    // The left button pressed at a target point of the view (a gesture begun), unless held.
    void beginGesture(uint32_t a, uint32_t b);
    // The inputs of generation 3.
    void clickUnitTile(const Input& in, std::ostringstream& what);
    void addUnit(const Input& in, std::ostringstream& what);
    // The stage's "import", its dialog answered with the dropped project.
    void importIntoStage(const Input& in, std::ostringstream& what);
    void unitMenu(const Input& in, std::ostringstream& what);
    void otherUnit(const Input& in, std::ostringstream& what);
    void pickerSwitch(const Input& in, std::ostringstream& what);
    void dragSwitch(const Input& in, std::ostringstream& what);
    void escapePopup(const Input& in, std::ostringstream& what);
    void floatPutDown(const Input& in, std::ostringstream& what);
    // Stage mode (unit mode) entered through the mode bar when not in it,
    // modifiers let go and an open pop-up closed by Escape (a question that
    // stays open cancelled) first; false when the mode was not reached.
    bool enterMode(bool stage, std::ostringstream& what);
    // The checks of what a part of an input did, before the next part.
    void observePart();
    // The unit list's tiles, in the order of the stage's units, and the
    // window point in the middle of tile i (false when it is not shown).
    static std::vector<ImGuiWindow*> unitTiles();
    static bool tilePoint(int i, double out[2]);
    // Clicks tile i (twice: a double click) with a button; false when not shown.
    bool clickTile(int i, bool twice, int mouseButton);
    // A button of the stage's unit list ("+", " import "); false when not found.
    bool clickUnitListButton(const char* label);
    // The window of the innermost open pop-up, or null.
    static ImGuiWindow* openPopupWindow();
    // The window at its size; false when it did not take it.
    bool setWindowSize(int w, int h);
    // A text field (ImGui shows the text cursor) of the shown windows, chosen by a and b.
    bool findField(uint32_t a, uint32_t b, double out[2]);
    static std::vector<ImGuiWindow*> shownWindows();
    // Every file in the folder other than the fixtures and the saved project:
    // an export (with the texture beside a COLLADA or PMX file) must be whole
    // in its format; anything else is left behind.
    bool checkFiles(const char* when);
    // Whether the path is the texture a format writes beside an export of this session.
    bool isExportAtlas(const std::string& path) const;
    // The mode bar's other mode, clicked; false when not found.
    bool switchMode();
    // Every button and key let go, pop-ups answered, no text field active.
    void settle();
    // Puts the old file at the save path before an input that may save:
    // a save replaces it whole or leaves it as it was.
    void placeOldFile();
    // What a saved file holds when a floating block is left out of it (a
    // put-down refused for the budget); expectedStored in stage mode.
    static uint64_t storedWithoutFloating();
    // Loads a file a save just wrote over the old file and compares it with
    // `expected` (or `bare`, when an edit was refused since the last look);
    // a save that wrote nothing must have kept the old file.
    bool checkSave(uint64_t expected, const char* when, uint64_t bare, bool mustWrite);
    // A save that wrote nothing: cancelled, unanswered, or refused (for the
    // budget only while the document is over it); with mustWrite, only a
    // refusal may write nothing.
    bool checkUnwritten(const char* when, bool mustWrite);
    bool roundTrip();
    void note(const std::string& s);
    // Whether a question (a modal pop-up) or a menu is open.
    static bool questionOrMenuOpen();
    InteractionChecker::Input inputClass(const Input& in, bool heldBefore, bool popupBefore) const;
    // The button an input that clicks on a panel uses, or -1.
    static int panelClickButton(const Input& in);

    TempDir dir_;
    std::string savePath_, fixturePath_, voxPath_, picturePath_, renderPath_;
    std::string bigPath_;  // a project over a small budget (generation 3)
    std::string oldFile_;        // what the save path holds before a save (the fixture, marked)
    int errorsBeforeSave_ = 0;   // the checker's error pop-ups then
    int generation_ = kRandomGeneration;
    bool cancelDialogs_ = false;  // the dialogs of the input being given are cancelled
    bool heldBack_ = false;       // the input being given presses a button that is held back
    // The class a part of the input being given is checked as (a question
    // open before it may be answered by its first part).
    InteractionChecker::Input partClass_ = InteractionChecker::Input::Other;
    int startSize_[2] = {0, 0};
    InteractionChecker checker_;
    bool held_[3] = {false, false, false};
    bool keyDown_[5] = {false, false, false, false, false};  // Shift, Ctrl, Alt, E, Space
    RandomOptions options_;
    std::vector<std::string> log_;
    static int64_t frameCount_;
    static double frameSeconds_;
};

}  // namespace support
