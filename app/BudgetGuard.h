// BudgetGuard.h - edits that would take the document past the document
// budget are refused, so that every document the editor saves opens again
// on the same machine.
//
// Opening a file refuses a document whose estimate (DocumentBudget) passes
// the budget; the estimate does not depend on which layers are shown, so
// showing a layer, which makes no step, cannot raise it. Each controller
// keeps a guard and hands it its undo ring every frame: a new step (the
// ring's newest, not reached by undo) is checked once no button holds the
// gesture that made it. A step that raises the estimate above the budget is
// undone and dropped from redo, with the "error" pop-up saying why; a step
// that lowers it passes, also while the document is over the budget, and
// the step a refusal goes back to is never checked again. Whatever grows
// the document - a layer added, cloned or resized, a unit added, cloned or
// imported, voxels drawn or pasted - passes through such a step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "document/History.h"

class BudgetGuard {
public:
    // Whether the step the ring stands at is to be refused: one not seen
    // before that is the ring's newest with a step before it (`oldest` is
    // below it), while no button is held, for which `bytes` (run only then)
    // gives more than the budget and more than `before` gives for the step
    // before it (run only then).
    bool refuses(int currentStep, int oldest, int newest, bool buttonHeld, const std::function<int64_t()>& bytes,
                 const std::function<int64_t()>& before);

    // The controllers' check, once a frame, with `bytesOf` the estimate of a
    // step of the ring: when the ring's newest step is refused, undoes it
    // with stepBack (the controller's own undo, which brings its tools and
    // view along), drops it from redo and shows the refusal. Returns whether
    // it refused.
    template <class T>
    bool refuseNewest(History<T>& ring, bool buttonHeld, const std::function<int64_t(const T&)>& bytesOf,
                      const std::function<void()>& stepBack) {
        const auto at = [&ring, &bytesOf](int step) { return bytesOf(ring.slots.data[step % ring.capacity]); };
        const int step = ring.currentStep;
        if (!refuses(
                step, ring.oldest, ring.newest, buttonHeld, [&] { return at(step); }, [&] { return at(step - 1); }))
            return false;
        stepBack();
        ring.dropRedo();
        // The step gone back to was there before the refused one: it stays.
        seen(ring.currentStep, ring.newest);
        showRefusal();
        return true;
    }

    // The pop-up's two lines for a budget of `limit` bytes.
    static std::string refusalText(int64_t limit);
    // Opens the "error" pop-up with that text.
    static void showRefusal();

private:
    void seen(int currentStep, int newest);

    int seenStep = -1;
    int seenNewest = -1;
};
