// HistoryStep.h - the one way an edit makes an undo step.
//
// Opening a step pushes a new snapshot onto the ring (History::push); the
// edit then changes that snapshot and ends the step: keep() leaves it in the
// ring, takeBack() puts the ring back exactly as it was before the step was
// opened, redo steps and, in a full ring, the oldest snapshot included.
// end(changed) keeps a step that changed something and takes back one that
// did not.
//
// A unit step shares every layer with the previous step. What it hands out
// for writing is its own: layer() gives the current layer a private copy of
// its grids first (Unit::detachLayer), and a step opened for the current
// layer does so at once, so edits that write the current layer of unit()
// leave the previous step's voxels alone and undo restores them.
//
// One-off edits use editStep; a step that spans several events and may be
// taken back (a stroke, a colour picker) is held by the tool and ended by
// it; one that is always kept is opened with openKeptStep. A gesture whose
// press made a step and whose release may add to it ends the press's step
// with endMarked and joins it at the release (join): the release's edit then
// goes into the press's step while that is still the ring's current and
// newest step, and into a step of its own otherwise. A step that is
// destroyed or replaced while open stays in the ring as it is (the ring may
// already be gone at exit, so it is never touched then).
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

#include "document/History.h"

// What a unit step is opened for: the unit's own fields (palette, skeleton,
// layer list) or also the voxels of its current layer.
enum class StepEdits { unit, currentLayer };

template <class T>
class HistoryStep {
    static constexpr bool kUnitRing = std::is_same_v<T, std::shared_ptr<Unit>>;

public:
    HistoryStep() = default;
    explicit HistoryStep(History<T>& ring, StepEdits edits = StepEdits::unit) : ring_(&ring) {
        oldest_ = ring.oldest;
        newest_ = ring.newest;
        current_ = ring.currentStep;
        overwritten_.emplace(ring.slots.data[(ring.currentStep + 1) % ring.capacity]);
        ring.push();
        if constexpr (kUnitRing) {
            if (edits == StepEdits::currentLayer) layer();
        }
    }
    HistoryStep(const HistoryStep&) = delete;
    HistoryStep& operator=(const HistoryStep&) = delete;
    HistoryStep(HistoryStep&& other) noexcept { *this = std::move(other); }
    HistoryStep& operator=(HistoryStep&& other) noexcept {
        ring_ = std::exchange(other.ring_, nullptr);
        oldest_ = other.oldest_;
        newest_ = other.newest_;
        current_ = other.current_;
        detached_ = other.detached_;
        joined_ = other.joined_;
        overwritten_ = std::move(other.overwritten_);
        return *this;
    }

    // What a kept step leaves for a later event of the same gesture: the
    // step's place in the ring and the layer it detached.
    struct Mark {
        int step = -1;
        int layer = -1;
        bool valid() const { return step >= 0; }
    };

    // The step `mark` names again, when it is the ring's current and newest
    // step: what it hands out for writing is already its own, and ending it
    // keeps it whatever the join changed. Otherwise (an invalid mark, or an
    // undo or another step since) a new step as the constructor opens it.
    static HistoryStep join(History<T>& ring, Mark mark, StepEdits edits = StepEdits::unit) {
        if (!mark.valid() || mark.step != ring.currentStep || ring.newest != ring.currentStep)
            return HistoryStep(ring, edits);
        HistoryStep joined;
        joined.ring_ = &ring;
        joined.joined_ = true;
        joined.current_ = mark.step - 1;
        joined.detached_ = mark.layer;
        if constexpr (kUnitRing) {
            if (edits == StepEdits::currentLayer) joined.layer();
        }
        return joined;
    }

    bool isOpen() const { return ring_ != nullptr; }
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

    // Leaves the step in the ring; the object no longer holds it.
    void keep() {
        ring_ = nullptr;
        joined_ = false;
        overwritten_.reset();
    }
    // Puts the ring back as it was before the step opened, also when the step
    // itself has just been undone. When other steps were made since, the
    // ring is no longer the one the step left, and it only moves one step
    // back (History::pop). A joined step leaves the ring as it is: the step
    // it joined stays.
    void takeBack() {
        if (!ring_) return;
        if (joined_) {
            keep();
            return;
        }
        History<T>& ring = *ring_;
        const bool stepIsNewest = ring.newest == current_ + 1;
        if (stepIsNewest && (ring.currentStep == current_ + 1 || ring.currentStep == current_)) {
            ring.slots.data[(current_ + 1) % ring.capacity] = *overwritten_;
            ring.oldest = oldest_;
            ring.newest = newest_;
            ring.currentStep = current_;
        } else {
            ring.pop();
        }
        ring_ = nullptr;
        overwritten_.reset();
    }
    void end(bool changed) { changed ? keep() : takeBack(); }
    // Ends the step as end() does; the mark of the step kept, an invalid
    // mark when it was taken back.
    Mark endMarked(bool changed) {
        Mark mark;
        if (ring_ && changed) mark = {current_ + 1, detached_};
        end(changed);
        return mark;
    }

private:
    History<T>* ring_ = nullptr;
    int oldest_ = 0, newest_ = 0, current_ = 0;
    int detached_ = -1;
    bool joined_ = false;
    std::optional<T> overwritten_;  // the slot the push reused, restored by a take-back
};

using UnitStep = HistoryStep<std::shared_ptr<Unit>>;
using StageStep = HistoryStep<Stage>;

// Opens a step, runs edit(step) and ends the step with edit's result (true:
// something changed, keep it). Returns that result.
template <class T, class Edit>
bool editStep(History<T>& ring, StepEdits edits, Edit&& edit) {
    HistoryStep<T> step(ring, edits);
    const bool changed = edit(step);
    step.end(changed);
    return changed;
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

// Undo-recorded layer operations of the unit ring, each one step: a layer
// added at `pos` (-1: after the current one) while the unit holds fewer than
// Unit::kMaxLayers, and a layer removed unless it is the last one and empty.
inline bool addLayerStep(History<std::shared_ptr<Unit>>& ring, int pos) {
    if ((*ring.current())->layerCount() >= Unit::kMaxLayers) return false;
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
