// HistoryStep.h - the one way an edit makes an undo step.
//
// Opening a step pushes a new snapshot onto the ring (History::push); the
// edit then changes that snapshot and ends the step: keep() leaves it in the
// ring, takeBack() puts the ring back exactly as it was before the step was
// opened, redo steps and, in a full ring, the oldest snapshot included.
// end(changed) keeps a step that changed something and takes back one that
// did not.
//
// The ring's budget (StepBudget) is held here, where every step passes: a
// step that raises the document's estimate above DocumentBudget's limit is
// never kept. keep() takes such a step back as takeBack() does and reports
// it through the budget's hooks; a step that lowers the estimate, or keeps
// it, is kept also while the document is over the limit. A step held open
// over several events and written in place (the layer tool's resize) is
// checked as it is written with admit(). An edit whose growth is known
// before it is made asks admitsGrowth() first, so that a refusal costs no
// work and no memory.
//
// A unit step shares every layer with the previous step. What it hands out
// for writing is its own: layer() gives the current layer a private copy of
// its grids first (Unit::detachLayer), and a step opened for the current
// layer does so at once, so edits that write the current layer of unit()
// leave the previous step's voxels alone and undo restores them.
//
// One-off edits use editStep; a step that spans several events and may be
// taken back (a stroke, a colour picker) is held by the tool and ended by
// it; one that is always kept is opened with openKeptStep. A held step is
// written and taken back only while it is live(): its snapshot still the
// ring's current and newest step, with nothing pushed, taken back or reset
// since (History::changes). Once something else moved the ring on (another
// step, a new document), the step stays in the ring as it is: taking it
// back then never takes back a step that is not its own. A gesture whose
// press made a step and whose release may add to it ends the press's step
// with endMarked and joins it at the release (join): the release's edit then
// goes into the press's step while that is still the ring's current and
// newest step, and into a step of its own otherwise. A joined step that the
// budget refuses takes the press's step back with it: the gesture is one
// step. A step that is destroyed or replaced while open stays in the ring
// as it is (the ring may already be gone at exit, so it is never touched
// then).
//
//   editStep(unitHistory, StepEdits::currentLayer, [&](UnitStep& step) {
//       Unit& u = step.unit();
//       if (!fillBox(u, box, 127, 0, unitOptions.mirror)) return false;
//       u.updateCurrentLayer();
//       return true;
//   });
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "document/DocumentBudget.h"
#include "document/History.h"

// What a unit step is opened for: the unit's own fields (palette, skeleton,
// layer list) or also the voxels of its current layer.
enum class StepEdits { unit, currentLayer };

template <class T>
class HistoryStep {
    static constexpr bool kUnitRing = std::is_same_v<T, std::shared_ptr<Unit>>;

    // The snapshot a push overwrote: a unit ring's is a pointer, empty when
    // none is held; a stage is held in an optional (a default stage would
    // make a unit).
    using Saved = std::conditional_t<kUnitRing, T, std::optional<T>>;
    static T& held(Saved& s) {
        if constexpr (kUnitRing)
            return s;
        else
            return *s;
    }

    // How the ring stood before a step was opened: what a take-back restores.
    struct Before {
        int oldest = 0, newest = 0, current = 0;
        Saved overwritten{};  // the slot the push reused
    };

public:
    HistoryStep() = default;
    explicit HistoryStep(History<T>& ring, StepEdits edits = StepEdits::unit) : ring_(&ring) {
        before_.oldest = ring.oldest;
        before_.newest = ring.newest;
        before_.current = ring.currentStep;
        before_.overwritten = ring.slots.data[(ring.currentStep + 1) % ring.capacity];
        ring.push();
        changes_ = ring.changes;
        if constexpr (kUnitRing) {
            if (edits == StepEdits::currentLayer) layer();
        }
    }
    HistoryStep(const HistoryStep&) = delete;
    HistoryStep& operator=(const HistoryStep&) = delete;
    HistoryStep(HistoryStep&& other) noexcept { *this = std::move(other); }
    HistoryStep& operator=(HistoryStep&& other) noexcept {
        ring_ = std::exchange(other.ring_, nullptr);
        changes_ = other.changes_;
        before_ = std::move(other.before_);
        detached_ = other.detached_;
        joined_ = other.joined_;
        return *this;
    }

    // What a kept step leaves for a later event of the same gesture: the
    // step's place in the ring, the layer it detached and how the ring stood
    // before it (so that a refused join takes the whole gesture back).
    struct Mark {
        int step = -1;
        int layer = -1;
        uint64_t changes = 0;  // the ring's History::changes when the step was kept
        Before before;
        bool valid() const { return step >= 0; }
    };

    // The step `mark` names again, when it is the ring's current and newest
    // step: what it hands out for writing is already its own, and ending it
    // keeps it whatever the join changed (within the budget). Otherwise (an
    // invalid mark, or an undo or another step since) a new step as the
    // constructor opens it.
    static HistoryStep join(History<T>& ring, Mark mark, StepEdits edits = StepEdits::unit) {
        if (!marksCurrent(ring, mark)) return HistoryStep(ring, edits);
        HistoryStep joined;
        joined.ring_ = &ring;
        joined.changes_ = ring.changes;
        joined.joined_ = true;
        joined.before_ = std::move(mark.before);
        joined.detached_ = mark.layer;
        if constexpr (kUnitRing) {
            if (edits == StepEdits::currentLayer) joined.layer();
        }
        return joined;
    }

    // Ends the gesture whose press left `mark` (a release that added nothing
    // to it): while the press's step is still the ring's current and newest,
    // it is held to the budget once more, as the budget may have changed
    // while the gesture was held, and taken back whole past it. Returns
    // whether it stays.
    static bool endGesture(History<T>& ring, Mark mark) {
        if (!marksCurrent(ring, mark)) return true;
        return join(ring, std::move(mark)).keep();
    }

    bool isOpen() const { return ring_ != nullptr; }
    // Whether the step is open and its snapshot is still the ring's current
    // and newest step, with nothing pushed, taken back or reset since: only
    // then is what it hands out its own to write.
    bool live() const {
        if (!ring_) return false;
        const int step = before_.current + 1;
        return ring_->changes == changes_ && ring_->currentStep == step && ring_->newest == step;
    }
    // Whether the step joined an earlier one (join).
    bool joined() const { return joined_; }

    // The snapshot the step records; valid while the step is the ring's current one.
    Unit& unit()
        requires kUnitRing
    {
        return **ring_->current();
    }
    Stage& stage()
        requires std::is_same_v<T, Stage>
    {
        return *ring_->current();
    }
    // The unit's current layer, detached from the previous step's once per step.
    Model& layer()
        requires kUnitRing
    {
        Unit& u = unit();
        if (detached_ != u.layerIndex) {
            u.detachLayer((signed char)u.layerIndex);
            detached_ = u.layerIndex;
        }
        return *u.layers.data[u.layerIndex];
    }

    // Holds the open step to the ring's budget as it stands now: a step past
    // it is taken back and refused (see keep). Returns whether the step is
    // still open.
    bool admit() {
        if (!ring_) return false;
        int64_t needed = 0;
        if (withinBudget(&needed)) return true;
        History<T>& ring = *ring_;
        restore();
        if (ring.budget.restored) ring.budget.restored();
        if (ring.budget.refused) ring.budget.refused(needed);
        if (ring.budget.released) ring.budget.released();
        return false;
    }
    // Leaves the step in the ring, unless it raises the document's estimate
    // above the budget: then the ring is put back as takeBack() puts it, and
    // the budget's hooks hear of the refusal. Returns whether it was kept (a
    // step no longer open counts as kept). The object no longer holds it.
    bool keep() {
        if (!ring_) return true;
        if (!admit()) return false;
        History<T>& ring = *ring_;
        const bool droppedOldest = live() && ring.oldest != before_.oldest;
        close();
        if (droppedOldest && ring.budget.released) ring.budget.released();
        return true;
    }
    // Puts the ring back as it was before the step opened, also when the step
    // itself has just been undone (or undone and redone). When the ring moved
    // on since (another step pushed or taken back, the ring reset for another
    // document), the step is no longer the one the ring ends with, and
    // taking back whatever is there would lose what came after it: the step
    // stays as it is. A joined step leaves the ring as it is: the step it
    // joined stays, held to the budget as the gesture ends.
    void takeBack() {
        if (!ring_) return;
        if (joined_) {
            if (admit()) close();
            return;
        }
        History<T>& ring = *ring_;
        const int step = before_.current + 1;
        if (ring.changes == changes_ && ring.newest == step &&
            (ring.currentStep == step || ring.currentStep == before_.current))
            restore();
        else
            close();
    }
    // Ends the step as end() does: keeps a changed step (within the budget)
    // and takes back one that changed nothing. Returns whether the step stays.
    bool end(bool changed) { return changed ? keep() : (takeBack(), false); }
    // Ends the step as end() does; the mark of the step kept, an invalid
    // mark when it was taken back or refused.
    Mark endMarked(bool changed) {
        Mark mark;
        if (!ring_ || !changed) {
            end(changed);
            return mark;
        }
        const bool wasLive = live();
        const int step = before_.current + 1;
        const int layerDetached = detached_;
        Before before = before_;
        History<T>& ring = *ring_;
        if (!keep() || !wasLive) return mark;
        mark.step = step;
        mark.layer = layerDetached;
        mark.changes = ring.changes;
        mark.before = std::move(before);
        return mark;
    }

private:
    // The step stands as the ring's current and newest step, with the
    // estimate within the budget or no higher than before the step.
    bool withinBudget(int64_t* needed = nullptr) const {
        const History<T>& ring = *ring_;
        if (!ring.budget.bytesOf || !live()) return true;
        const int step = before_.current + 1;
        const int64_t after = ring.budget.bytesOf(ring.slots.data[step % ring.capacity]);
        if (needed) *needed = after;
        if (after <= DocumentBudget::limit()) return true;
        return DocumentBudget::admitsChange(ring.budget.bytesOf(ring.slots.data[before_.current % ring.capacity]), after);
    }
    // Whether `mark` names the ring's current and newest step, kept with
    // nothing pushed, taken back or reset since.
    static bool marksCurrent(const History<T>& ring, const Mark& mark) {
        return mark.valid() && mark.changes == ring.changes && mark.step == ring.currentStep &&
               ring.newest == ring.currentStep;
    }
    // The ring as it was before the step opened; the step is closed.
    void restore() {
        History<T>& ring = *ring_;
        ++ring.changes;
        ring.slots.data[(before_.current + 1) % ring.capacity] = std::move(held(before_.overwritten));
        ring.oldest = before_.oldest;
        ring.newest = before_.newest;
        ring.currentStep = before_.current;
        close();
    }
    void close() {
        ring_ = nullptr;
        joined_ = false;
        before_.overwritten = Saved();
    }

    History<T>* ring_ = nullptr;
    uint64_t changes_ = 0;  // the ring's History::changes right after the step opened or joined
    Before before_;
    int detached_ = -1;
    bool joined_ = false;
};

using UnitStep = HistoryStep<std::shared_ptr<Unit>>;
using StageStep = HistoryStep<Stage>;

// Opens a step, runs edit(step) and ends the step with edit's result (true:
// something changed, keep it). Returns whether the step was kept: false when
// nothing changed or the budget refused it.
template <class T, class Edit>
bool editStep(History<T>& ring, StepEdits edits, Edit&& edit) {
    HistoryStep<T> step(ring, edits);
    const bool changed = edit(step);
    return step.end(changed);
}
template <class T, class Edit>
bool editStep(History<T>& ring, Edit&& edit) {
    return editStep(ring, StepEdits::unit, std::forward<Edit>(edit));
}

// Records a step that the caller goes on editing in place over the events
// that follow (a drag, a panel's fields): opened and kept at once.
template <class T>
void openKeptStep(History<T>& ring) {
    HistoryStep<T>(ring).keep();
}

// Whether an edit that adds at least `added` bytes to the document's
// estimate (known before the edit is made) may go ahead: always without a
// budget or when it adds nothing, else when the estimate after it stays
// within the limit. A refusal goes to the budget's `refused` hook, before
// anything is allocated for the edit.
template <class T>
bool admitsGrowth(History<T>& ring, int64_t added) {
    if (!ring.budget.bytesOf || added <= 0) return true;
    const int64_t before = ring.budget.bytesOf(*ring.current());
    if (DocumentBudget::admitsChange(before, before + added)) return true;
    if (ring.budget.refused) ring.budget.refused(before + added);
    return false;
}

// Undo-recorded layer operations of the unit ring, each one step: a layer
// added at `pos` (-1: after the current one) while the unit holds fewer than
// Unit::kMaxLayers and the budget admits its grids, and a layer removed
// unless it is the last one and empty.
inline bool addLayerStep(History<std::shared_ptr<Unit>>& ring, int pos) {
    const Unit& u = **ring.current();
    if (u.layerCount() >= Unit::kMaxLayers) return false;
    if (!admitsGrowth(ring, DocumentBudget::addedLayerBytes(u, -1))) return false;
    return editStep(ring, [&](UnitStep& step) {
        step.unit().addLayer(pos);
        return true;
    });
}
inline bool removeLayerStep(History<std::shared_ptr<Unit>>& ring, int pos) {
    const Unit& u = **ring.current();
    if (u.layerCount() == 1 && u.layers.data[0]->mesh->triangleCount() == 0) return false;
    return editStep(ring, [&](UnitStep& step) {
        step.unit().removeLayer(pos);
        return true;
    });
}
