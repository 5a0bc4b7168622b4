// CtrlUtil.h - the shared base of both mode controllers: the document
// commands of the "file" menus, their shortcuts, the mode bar, the new-file
// and drop pop-ups and the routing of view events and keys.
#pragma once

#include <functional>
#include <string>

#include "app/CoreData.h"
#include "app/CoreIF.h"
#include "app/ToolEvent.h"
#include "app/CtrlData.h"
#include "app/GesturePicks.h"
#include "app/ToolDescriptor.h"

class CtrlUtil : public virtual CtrlData, public virtual CoreData {
public:
    // Open, save and new mark the document as saved (QuitGuard.h).
    // Opens a project file (or imports a VOX file) in place of the document.
    // On failure the "error" pop-up says "load error" and, under it, the
    // file's name and why (LoadMessage.h); nothing changes.
    static bool openDocument(const std::string& path);
    // The "load" item of both modes: asks for a project file, opens it and
    // then runs `opened`. Over unsaved changes "load without saving ?" is
    // asked first (QuitGuard.h); its "cancel" asks for no file and changes
    // nothing. A cancelled dialog or a failed open runs nothing more.
    static void openDocumentDialog(void (*opened)());
    // Saves the document: with the current path after the "save overwrite ?"
    // question, else to a path asked for. A failed save shows "save error",
    // the file and why (WriteMessage.h), and leaves the path, the title and
    // any old file as they were.
    // `prepare` brings the stage up to date with what is shown (it settles
    // the current tool, and unit mode copies the edited unit in) and says
    // whether the document may be written: not when settling made an edit
    // the document budget refuses. It runs only once the save goes ahead (a
    // path chosen, or the question's "ok"), so a cancelled save leaves a
    // floating block floating. A document whose estimate, as loading counts
    // it, passes the budget is not written either: the pop-up says what it
    // needs and what the machine allows, and any old file stays.
    using SavePrepare = bool (*)();
    static void saveDocument(bool useCurrentPath, SavePrepare prepare = nullptr);
    // A fresh document with one unit; a size other than the new layer's
    // empties the layer at that size. Always true.
    static bool newDocument(const int* size = nullptr);
    // The "stage" and "unit" buttons in the side window's menu bar.
    static void drawModeBar();

    // The "file" menu label's state between frames.
    struct FileMenuState {
        bool open = false;
        bool hovered = false;
        int glow = 0;  // frames left of the highlighted label
    };
    // What the items of the "file" menu do in a mode.
    // An empty action leaves its item disabled.
    struct FileMenuActions {
        std::function<void()> newFile, load, saveAs, save, exportFile;
    };
    // The side window's menu bar: the "file" menu (new, load, save as, save,
    // export), a separator and the mode bar.
    static void drawSideMenu(FileMenuState& state, const FileMenuActions& actions);
    // The import / replace radio rows of a drop pop-up, radio buttons at x
    // and notes at noteX, then ok and cancel: 1 ok, 2 cancel, 0 neither.
    static int drawDropChoice(int& choice, float x, float noteX);

    // The "new" item of both file menus: the new-file pop-up with the mode's
    // open and body callbacks.
    static void openNewFilePopup(void (*onOpen)(), void (*body)());
    // A drop of exactly one file opens the "drag and drop" pop-up with the
    // mode's body; several files are ignored. A path whose system form does
    // not fit the shell's dropPath is refused with an "error" pop-up.
    static void openDropPopup(int count, const char** paths, void (*body)());

    // The orientation cube as the mode's View tool button. `state` carries
    // its highlight to the next frame: 1 hovered, 2 while viewTool is current
    // or spaceHeld; a click makes viewTool the pending tool.
    static void drawViewToolButton(CoreIF* viewTool, bool spaceHeld, int& state);

    // Whether a mode's pick pictures are drawn again this frame: the change
    // word is non-zero, or the frame's event word is exactly one size,
    // button, scroll, key or focus event, or exactly cursor movement while a
    // button is held.
    static bool wantsPickRedraw(int changeWord, unsigned events, bool buttonHeld);
    // Whether the GUI layer was handed input this frame: a mouse button
    // going down or up, a key going down or up, a character or a wheel turn.
    // The shell hands queued input on a frame at a time (GuiInputQueue.h),
    // so a panel may act in a frame that came with no input event of its own
    // (a tap seen over two frames, the later characters of quick typing),
    // and the view is then drawn again.
    static bool guiActed();
    // The tool that takes a mouse event of the view: none outside the view
    // rectangle, the mode's View tool while Space is held, else `tool`.
    static CoreIF* viewEventTarget(CoreIF* viewTool, CoreIF* tool);
    // Whether a cursor move may reach a tool: not while a button is held
    // that no gesture of the view holds (a drag begun outside the view).
    static bool cursorForTools();
    // Whether a press of `button` while the press of `latched` (kNoButton: none)
    // holds back other buttons (ViewGesture::gateButton) is held back from
    // the tools: any other button's press is, unless the gesture's tool
    // (else `tool`) takes a second button.
    static bool pressGated(int button, int action, int latched, CoreIF* tool);
    // Hands a mouse-button event of the view on (both modes): a press first
    // has the picks read again where it is made (GesturePicks::pickAgainAt,
    // at the window's recorded pointer), then a press or
    // release of another button while the press record holds back other
    // buttons (it has moved beyond half a unit, whatever the tool's own drag
    // threshold) ends the press record and, when pressGated, reaches no
    // tool; otherwise a press starts the press record from `picks` and a
    // right press with the View tool (or Space) moves the orbit pivot to the
    // point under the cursor. The event then goes through the gesture
    // (target: viewEventTarget of viewTool and tool), and a release ends the
    // press record after its tool has seen it.
    static void routeViewButton(GesturePicks& picks, CoreIF* viewTool, CoreIF* tool, const ToolEvent& event);
    // The record a tool hears `event` in (ToolEvent.h): the event with the
    // window's input state, the pointer in the view, the mode's picks and
    // the view gesture. The controllers build it once per event.
    static ToolEvent toolEvent(ToolEvent event, GesturePicks& picks);
    // Ends the view gesture (ViewGesture.h) as its releases would: each held
    // button's release goes through the current controller.
    static void endViewGesture();
    // Hands on the release of every gesture button that the window no longer
    // holds down (a release that never came, as after a lost pointer grab).
    static void releaseLiftedButtons();
    // Settles the current tool before something acts on the document as a
    // whole (saving, exporting, importing, a mode or tool switch): its view
    // gesture ends, and a floating block or preview is put down (the tool's
    // commit: one undo step, and nothing of it floats any more). False when
    // the budget refused that step: the block or preview floats on, and the
    // caller does not go on.
    static bool settleCurrentTool();
    // Settles the current tool and copies the edited unit into the stage
    // (its layers shared), as a save from unit mode or a change to stage
    // mode does; false, with nothing copied, when settling made an edit the
    // budget refused.
    static bool stageEditedUnit();
    // The document shortcuts with Ctrl held and no pop-up open, on the press:
    // -1 undo (Z), 1 redo (Y), 2 save (S), 0 none.
    static int documentShortcut(int key, int action, int mods);
    // Undo and redo wait while any mouse button is held: a gesture in the
    // view writes into the step it began in, and a press on a panel acts at
    // the next frame, after a key handled at once would already have moved
    // the history under it.
    static bool historyWaits();
    // A tool hotkey: a press without exactly Ctrl of a key in the mode's
    // table gives that row's tool, anything else null.
    template <class Id, std::size_t N>
    static CoreIF* hotkeyTool(int key, int action, int mods, const ToolDescriptor<Id> (&table)[N]) {
        if (!isHotkeyPress(action, mods)) return nullptr;
        const ToolDescriptor<Id>* row = toolOfKey(table, key);
        return row ? row->tool() : nullptr;
    }

private:
    static bool isHotkeyPress(int action, int mods);
};

// The reset of the whole editing state that both controllers' init run first.
void resetDocumentState();
// The view at the home pose of a 48-voxel cube (perspective, pivot at the
// origin) with no change pending and the pick pictures to be redrawn.
void resetView();

// The "ok" action of the overwrite question: prepares the stage (when given)
// and, unless that refused, saves it to the current path.
void saveOverwriteConfirmed(CtrlUtil::SavePrepare prepare);
