// BudgetGuard.h - edits that would take the document past the document
// budget are refused, so that every document the editor saves opens again
// on the same machine.
//
// Opening a file refuses a document whose estimate (DocumentBudget) passes
// the budget. Each controller keeps a guard and hands it its undo ring's
// counters every frame: a new step (the ring's newest, not reached by undo)
// is checked once no button holds the gesture that made it, and a step that
// takes the document past the budget is undone and dropped from redo, with
// the "error" pop-up saying why. Whatever grows the document - a layer added,
// cloned or resized, a unit added, cloned or imported, voxels drawn or pasted
// - passes through such a step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "document/History.h"

class BudgetGuard {
public:
    // Whether the step the ring stands at is to be refused: one not seen
    // before that is the ring's newest, while no button is held, for which
    // `bytes` (run only then) gives more than the budget.
    bool refuses(int currentStep, int newest, bool buttonHeld, const std::function<int64_t()>& bytes);

    // The controllers' check, once a frame: when the ring's newest step is
    // refused, undoes it with stepBack (the controller's own undo, which
    // brings its tools and view along), drops it from redo and shows the
    // refusal. Returns whether it refused.
    template <class T>
    bool refuseNewest(History<T>& ring, bool buttonHeld, const std::function<int64_t()>& bytes,
                      const std::function<void()>& stepBack) {
        if (!refuses(ring.currentStep, ring.newest, buttonHeld, bytes)) return false;
        stepBack();
        ring.dropRedo();
        showRefusal();
        return true;
    }

    // The pop-up's two lines for a budget of `limit` bytes.
    static std::string refusalText(int64_t limit);
    // Opens the "error" pop-up with that text.
    static void showRefusal();

private:
    int seenStep = -1;
    int seenNewest = -1;
};
