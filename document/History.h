// History.h - the undo rings of unit mode and stage mode.
//
// A ring of `capacity` snapshots; step k lives in slot k % capacity. The
// counters never wrap: oldest only grows, current and newest move with
// pushes, take-backs, undo and redo, and oldest <= current <= newest with
// current - oldest < capacity.
//
// T is std::shared_ptr<Unit> (unit mode: a push makes a new Unit sharing the
// previous step's layers) or Stage (stage mode: a push copies the stage,
// sharing its units). The rings themselves live in the editing state.
//
// The step counter is `currentStep`: the name `current` is the accessor of the
// current slot.
//
// push and pop are the ring's primitives: edits make their steps through
// HistoryStep (document/HistoryStep.h), which keeps or takes back a step and
// detaches what it hands out for writing.
//
// A ring may carry a budget (StepBudget): the document's estimate with a
// snapshot in place, and what to do when a step is refused for it.
// HistoryStep holds every step it keeps to that budget, and step() every
// undo and redo; the editor hands the hooks in, since the estimate of a unit
// step needs the stage around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "document/DocumentBudget.h"
#include "document/Stage.h"
#include "document/Unit.h"
#include "zq/Mem.h"

// The memory budget a ring's steps are held to (DocumentBudget's limit).
template <class T>
struct StepBudget {
    // The document's estimate in bytes with `snapshot` as the ring's current
    // step; unset: the ring has no budget.
    std::function<int64_t(const T& snapshot)> bytesOf;
    // Runs when a step was taken back for the budget: brings the editor's
    // view of the ring along, as after an undo.
    std::function<void()> restored;
    // Runs after every refusal, also one made before an edit or of an undo
    // or redo: tells the user what the document would have needed.
    std::function<void(int64_t needed)> refused;
    // Runs when snapshots left the ring for good (a refused step, the oldest
    // step dropped by a new one): gives their memory back to the system.
    std::function<void()> released;
};

template <class T>
class History {
public:
    int capacity = 0;
    int oldest = 0;
    int newest = 0;
    int currentStep = 0;
    zq::Mem1<T> slots;
    StepBudget<T> budget;  // kept by reset()
    // Counts every change of what the slots hold (a push, a take-back, a
    // reset; never undo or redo), and never goes back: a step held over
    // several events knows from it whether its snapshot still lies where it
    // left it (HistoryStep).
    uint64_t changes = 0;

    void reset(int n) {
        ++changes;
        capacity = n;
        oldest = newest = currentStep = 0;
        slots.clear();  // a fresh block: n default elements
        if constexpr (std::is_same_v<T, Stage>) {
            // n default stages that hold one new unit between them: slot 0 is
            // the document, and each other slot is overwritten by the push
            // that reaches it before anything reads it.
            const Stage::SharedNewUnit oneUnit;
            slots.resize(n, nullptr);
        } else {
            slots.resize(n, nullptr);
        }
    }

    T* current() { return slots.at(currentStep % capacity); }
    T currentCopy() const { return slots.data[currentStep % capacity]; }

    // Records a new step: the new slot becomes a copy of the current one that
    // shares its layers (unit ring) or units (stage ring); redo steps are dropped.
    void push() {
        ++changes;
        const int prev = currentStep % capacity;
        ++currentStep;
        newest = currentStep;
        if (currentStep - oldest >= capacity) ++oldest;
        T& slot = slots.data[currentStep % capacity];
        if constexpr (std::is_same_v<T, std::shared_ptr<Unit>>) {
            auto u = std::make_shared<Unit>();
            u->copyFrom(*slots.data[prev], false);
            slot = u;
        } else {
            slot = slots.data[prev];
        }
    }

    // Takes back the step just pushed when the edit changed nothing.
    void pop() {
        ++changes;
        if (currentStep - 1 >= oldest) --currentStep;
        newest = currentStep;
    }

    // Undo (n < 0) or redo (n > 0) within the held steps. A move that would
    // take the document's estimate past the budget (DocumentBudget::
    // admitsChange) is refused like an edit: the ring stays and the budget's
    // `refused` hook hears of it. Returns false only then.
    bool step(int n) {
        const int target = std::max(oldest, std::min(newest, currentStep + n));
        if (target == currentStep) return true;
        if (budget.bytesOf) {
            const int64_t before = budget.bytesOf(slots.data[currentStep % capacity]);
            const int64_t after = budget.bytesOf(slots.data[target % capacity]);
            if (!DocumentBudget::admitsChange(before, after)) {
                if (budget.refused) budget.refused(after);
                return false;
            }
        }
        currentStep = target;
        return true;
    }

    // Forgets the redo steps: the current step becomes the newest.
    void dropRedo() { newest = currentStep; }
};

using UnitHistory = History<std::shared_ptr<Unit>>;
using StageHistory = History<Stage>;

// The unit ring reset to 12 empty slots with a new unit in slot 0.
void resetUnitHistory(UnitHistory& ring);
