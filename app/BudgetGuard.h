// BudgetGuard.h - the editor's side of the document budget, so that every
// document the editor holds, and so every file it saves, opens again on the
// same machine.
//
// One rule holds the whole document (the stage, with the edited unit in
// place of the one it copies in unit mode) to DocumentBudget's limit: no
// action leaves it past the limit unless it was past before and the action
// does not raise it (DocumentBudget::admitsChange). HistoryStep holds every
// step it keeps to it and History::step every undo and redo; a switch of
// mode only moves the edited unit between the rings and changes nothing of
// the estimate. The guard hands each undo ring the estimate its steps are
// held to: in stage mode the stage's, in unit mode the stage's with the
// edited unit in place. A refusal opens one "error" pop-up, however many
// refusals come while it is open (the open one then says what the last one
// needed), and the memory of refused and dropped steps goes back to the
// system. Before a save writes, the whole document's estimate, as loading
// counts it, is checked; past the limit nothing is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "document/History.h"

class BudgetGuard {
public:
    // Gives the unit ring (unit mode's edits, estimated with the stage of
    // `stageRing` around them) and the stage ring their budgets; `restored`
    // runs when a refused step was taken back, so that the mode's view and
    // tools follow the ring.
    static void attach(UnitHistory& ring, const StageHistory& stageRing, std::function<void()> restored);
    static void attach(StageHistory& ring, std::function<void()> restored);

    // How many edits were refused since the program started: a caller that
    // settles a tool before it goes on (a save, a change of mode) sees
    // whether the settling was refused.
    static int refusals();
    // Counts a refusal of a change that would have taken the document to
    // `needed` bytes and opens the pop-up, unless it is already open.
    static void refuse(int64_t needed);

    // Whether a document of `needed` bytes may be saved; when not, says so
    // with what it needs and what the machine allows.
    static bool admitsSave(int64_t needed);

    // The pop-up's two lines for a change that would take the document to
    // `needed` bytes under a budget of `allowed`.
    static std::string refusalText(int64_t needed, int64_t allowed);
    // The save's refusal for a document of `needed` bytes.
    static std::string saveRefusalText(int64_t needed, int64_t allowed);
    // A size for those texts: whole MB (KB below one MB, bytes below one
    // KB), rounded up for what is needed and down for what is allowed, so
    // that the two never read alike when one passes the other.
    static std::string sizeText(int64_t bytes, bool roundUp);
    // Gives the memory of freed snapshots back to the system, as far as the
    // allocator's policy lets it go.
    static void giveBackMemory();
};
