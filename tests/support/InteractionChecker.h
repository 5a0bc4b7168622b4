// InteractionChecker.h - watches the document while a test drives the real
// main window, and says when an input broke one of the rules every gesture
// must keep.
//
// The test calls observe() after each input it gave (once at least one frame
// has run), telling what kind of input it was. The checker compares the
// document with what it saw before:
//
//   silent edit      a unit's layers, palette or skeleton changed without a
//                    new undo step: allowed only within the gesture that
//                    pushed the step being written (a press until every
//                    button is up, or one key, and after it while a pop-up
//                    stays open: a colour picker edits its one step until it
//                    closes); a step once finished keeps its content for good.
//   lost step        steps that existed before the input are gone, other
//                    than redo steps dropped by a new step or steps the
//                    ongoing gesture made and took back.
//   quiet input      a pointer move with no button held, or frames without
//                    input, changed the document, its history or what the
//                    view shows of it.
//   stale preview    the shown layer (the floating layer in place of the
//                    current one) changed without an undo step while no
//                    preview was pending: a floating block already put down
//                    (its content the layer's at the step that put it down)
//                    is no preview any more.
//   floating after undo
//                    an undo that stepped the unit history back left a
//                    floating block or preview: a lifted block goes back
//                    where it came from with the step it floats over, and a
//                    preview is dropped, whatever the layer panel shows.
//   held-back press  a press of another button during a press in the view
//                    that had moved beyond half a unit changed the document
//                    or its history: such a press reaches no tool (the cut
//                    tool's cancel changes nothing either).
//   preview drift    a floating block differs from the layer it floats over
//                    outside the box its tool places (and that box's mirror
//                    images), or floats while neither of its tools is current.
//   mode switch      entering stage mode left the stage's current unit other
//                    than the unit shown in unit mode (any floating block put
//                    down), or entering unit mode edits another unit than the
//                    stage's current one.
//   stage edit       in stage mode a unit's content changed, or a unit was
//                    added ("+", "import") or the layouts changed without a
//                    stage step (the wheel and the undo mark of the layout
//                    tools excepted: edits of one layout join the step its
//                    first edit pushed, until undo or redo).
//
//   lost work        a unit the document held before an input (in unit mode
//                    the stage with the edited unit in place of the stage's
//                    current unit; compared by content) is after it neither
//                    in the document nor in an undo step (a unit step or a
//                    unit of a stage step, oldest to newest). A new or
//                    opened document replaces everything, but over unsaved
//                    changes (QuitGuard.h) only when a question (a modal
//                    pop-up) was open in the input's frames; the step an
//                    ongoing gesture (a held button, an open picker) pushed
//                    and writes into may change in place, or go with the
//                    whole gesture when the budget refuses it at its end.
//   other unit's history
//                    unit mode was entered (the mode bar, a double click)
//                    for another unit of the stage (by object) than the one
//                    the unit ring's steps were made on, and the ring still
//                    holds steps to undo or redo: they belong to the other
//                    unit.
//   failed load      a frame that opened the "load error" pop-up changed the
//                    document, its undo steps, what floats or the select
//                    tool's clipboard (compared as for a refused edit below):
//                    a failed open changes nothing.
//
// Under a document budget of the test's own (setBudgetChecks), two rules more:
//
//   over budget      after an input, with no button held (a gesture's step
//                    is kept when it ends), the document (in unit mode the
//                    stage with the edited unit in place, no floating
//                    layer) costs more than the budget (DocumentBudget),
//                    unless it did before the input and the input lowered
//                    it; undo, redo and mode switches included.
//   refused edit     a frame that opened the "error" pop-up saying "edit
//                    refused" changed the document, its undo steps (redo
//                    steps and the oldest kept step included), what
//                    floats (content and presence) or the select tool's
//                    clipboard from what they were before that frame or
//                    before the input that was refused (a put-down refused
//                    by Enter, Ctrl+C, a save, a tool or mode switch
//                    leaves the block floating).
//                    A ring whose current step moved in that frame made or
//                    undid other steps as well and is not compared.
//
// The history round trip and the saved file are checked by the test through
// the window; roundTripStep and savedMatches hold their rules.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CoreIF.h"
#include "app/Popup.h"
#include "app/ToolEvent.h"

class Unit;
class Model;

namespace support {

class InteractionChecker {
public:
    // What the input was, as far as the rules care.
    enum class Input {
        Quiet,     // pointer moves without a button held, or frames alone
        Wheel,
        Undo,      // Ctrl+Z
        Redo,      // Ctrl+Y
        Document,  // one that may open or create a document (a drop, a menu item)
        HeldBack,  // a press of another button while a press in the view holds back others
        Other,
    };

    // Forgets everything and takes the present state as the start.
    void start();
    // Compares the present state with the last one seen; false, with the
    // rule and what was seen in failure(), when a rule was broken. After a
    // failure nothing more is checked.
    bool observe(Input input);
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& rule() const { return rule_; }
    // Records a broken rule found by the test itself (round trip, saving).
    void fail(const std::string& rule, const std::string& what);
    // Rules of the checker's own not checked from now on (a known fault
    // looked past, so that a run finds the others behind it).
    void ignore(std::vector<std::string> rules) { ignored_ = std::move(rules); }

    // What a saved file must hold now: the document with any floating layer
    // put down, in the stored scope.
    static uint64_t expectedStored();
    // The document of the current mode (unit: the edited unit; stage: the
    // stage), full scope, without any floating layer.
    static uint64_t documentHash();
    // Whether a floating layer is shown and its content not yet in the document.
    bool previewPending() const;
    // Whether the current unit step holds what it held when its gesture
    // ended (true when that was not seen).
    bool currentStepAsFinished() const;

    // The budget's rules checked from now on (the test set a budget of its own).
    void setBudgetChecks(bool on) { budgetChecks_ = on; }
    bool budgetChecks() const { return budgetChecks_; }
    // Around every frame the test draws: what a refused edit or a failed
    // load must leave as it was is noted before, and the "error" pop-ups opened in it are
    // looked at after.
    void beforeFrame();
    void afterFrame();
    // "error" pop-ups opened since start(): budget refusals of an edit, and
    // the others (a refused save among them), with the last one's text.
    int editRefusals() const { return editRefusals_; }
    int otherErrors() const { return otherErrors_; }
    const std::string& lastErrorText() const { return lastErrorText_; }
    // Whether an edit was refused since the last observe().
    bool refusedSinceObserved() const { return editRefusals_ > refusalsObserved_; }
    // "load error" pop-ups opened since start().
    int loadErrors() const { return loadErrors_; }
    // What the document costs now (DocumentBudget), as over budget counts it.
    static int64_t documentBytes();

private:
    struct Seen {
        bool stageMode = false;
        CoreIF* tool = nullptr;
        int uOld = 0, uCur = 0, uNew = 0;
        std::vector<const Unit*> uSlots;  // steps uOld .. uNew
        const Unit* unit = nullptr;
        int layerIndex = 0;
        uint64_t content = 0;       // the edited unit without a floating layer
        uint64_t shownContent = 0;  // with it
        std::vector<uint64_t> shownLayers;
        const Model* floating = nullptr;
        uint64_t floatingLayer = 0;
        uint64_t currentLayer = 0;
        const Model* currentModel = nullptr;
        int sOld = 0, sCur = 0, sNew = 0;
        uint64_t layouts = 0;
        std::vector<std::pair<const Unit*, uint64_t>> stageUnits;  // stage mode only
        const Unit* stageUnit = nullptr;
        std::weak_ptr<const Unit> stageUnitRef;  // the same, by object
        uint64_t stageUnitContent = 0;
        std::vector<uint64_t> units;  // the document's units by content
        int64_t bytes = 0;            // its estimate (under budget checks)
        bool held = false;
        bool popup = false;    // an ImGui pop-up is open
        bool unsaved = false;  // the document changed since it was last saved or opened
        // Every object compared above by its address, kept allocated while
        // this record lives, so that no new object can take its address.
        std::vector<std::weak_ptr<const void>> pinned;
    };
    struct Finished {
        uint64_t content;
        std::weak_ptr<const void> pin;
    };

    // What a refused edit must leave as it was: both undo rings (their
    // steps kept alive, so that a step's object compares by identity and,
    // when replaced, by content), the edited unit's content and the
    // floating layer's.
    struct Standing {
        bool stageMode = false;
        int uOld = 0, uCur = 0, uNew = 0;
        std::vector<std::shared_ptr<Unit>> uSlots;  // steps uOld .. uNew
        uint64_t unitContent = 0;
        bool floating = false;
        uint64_t floatingContent = 0;
        bool clipboard = false;
        uint64_t clipboardContent = 0;
        int sOld = 0, sCur = 0, sNew = 0;
        struct StageStep {
            std::vector<std::shared_ptr<Unit>> units;
            uint64_t layouts = 0;
        };
        std::vector<StageStep> sSlots;  // steps sOld .. sNew
    };
    static Standing stand();
    // Where `now` differs from `before` in what a refused edit keeps ("" when
    // alike); `compared` says whether any ring stood still to be compared.
    static std::string refusalChange(const Standing& before, const Standing& now, bool* compared);
    // Fails `rule` when `now` differs from the standing before the frame and
    // from the one before the input (`what`: the pop-up that said so).
    void checkRefusal(const Standing& now, const char* rule, const char* what);
    // The text of the "error" pop-up a record holds ("" when it holds none).
    static std::string errorText(const Popup& p);
    bool checkBudget(const Seen& before, const Seen& now);

    static Seen look();
    const Unit* slotAt(const Seen& s, int step) const;
    bool check(const Seen& before, const Seen& now, Input input);
    bool checkUnit(const Seen& before, const Seen& now, Input input);
    bool checkStage(const Seen& before, const Seen& now, Input input);
    bool checkSwitch(const Seen& before, const Seen& now);
    bool checkLost(const Seen& before, const Seen& now, Input input);
    bool checkSession(const Seen& before, const Seen& now);
    bool checkPreview(const Seen& now);
    // Notes a question (a modal pop-up) open around a frame.
    void noteQuestion();
    void remember(const Seen& before, const Seen& now, Input input);
    void rebase();
    bool broken(const char* rule, const std::string& what);

    Seen last_;
    bool started_ = false;
    // Unit steps the ongoing gesture pushed (by step number), and the content
    // of every finished step seen, by step and unit object.
    std::vector<int> gestureSteps_;
    std::map<std::pair<int, const Unit*>, Finished> finished_;
    // A floating layer whose content some step already holds.
    const Model* staleFloating_ = nullptr;
    std::weak_ptr<const void> stalePin_;
    // The stage step the layout tools' undo mark may still write into.
    bool stageMarkLive_ = false;
    // A question was open in a frame since the last observe().
    bool asked_ = false;
    // The stage's unit the unit ring's steps were made on.
    std::weak_ptr<const Unit> sessionUnit_;
    std::string rule_, failure_;
    std::vector<std::string> ignored_;
    // The budget's rules: what stood before the input and before the frame.
    bool budgetChecks_ = false;
    Standing inputStart_, frameStart_;
    // Pop-up records that held an "error" pop-up after the last frame, and
    // the pop-ups counted since start().
    std::array<std::string, Popup::kCount> errorShown_;  // their texts
    int editRefusals_ = 0, otherErrors_ = 0, loadErrors_ = 0;
    int refusalsObserved_ = 0;  // editRefusals_ at the last observe()
    std::string lastErrorText_;
};

}  // namespace support
