// The undo step as edits make it: kept when it changed something, taken back
// to the exact ring it found otherwise, and what it hands out for writing
// detached from the step before, on the unit ring and the stage ring alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "document/HistoryStep.h"

namespace {

// Steps told apart by a mark: the unit's colour index, the stage's layout count.
int markOf(UnitHistory& ring) { return (*ring.current())->colorIndex; }
int markOf(StageHistory& ring) { return ring.current()->layouts.count(); }
void setMark(UnitStep& step, int mark) { step.unit().colorIndex = mark; }
void setMark(StageStep& step, int mark) {
    Stage& s = step.stage();
    while (s.layouts.count() < mark) s.insertLayout(-1);
    while (s.layouts.count() > mark) s.layouts.erase(s.layouts.count() - 1);
}

void freshRing(UnitHistory& ring) {
    resetUnitHistory(ring);
    const int size[3] = {4, 4, 4};
    (*ring.current())->currentLayer()->clear(size);
}
void freshRing(StageHistory& ring) { ring.reset(12); }

template <class T>
void pushMarked(History<T>& ring, int mark) {
    HistoryStep<T> step(ring);
    setMark(step, mark);
    step.keep();
}

// What each slot holds: the unit object itself, or the stage's mark.
template <class T>
std::vector<std::pair<const void*, int>> slotsOf(History<T>& ring) {
    std::vector<std::pair<const void*, int>> out;
    for (int i = 0; i < ring.capacity; ++i) {
        if constexpr (std::is_same_v<T, Stage>)
            out.push_back({nullptr, ring.slots.data[i].layouts.count()});
        else
            out.push_back({ring.slots.data[i].get(), 0});
    }
    return out;
}

struct RingCase {
    const char* what;
    int pushes, undos;
};
// With redo steps; with a full ring (the push reuses the oldest snapshot's slot); both.
const RingCase kRings[] = {{"plain", 3, 0}, {"redo steps", 5, 2}, {"full ring", 14, 0}, {"full ring, redo", 14, 3}};

// Opens a step on a ring in each state of kRings and ends it by `end`:
// `kept` says whether the step should stay.
template <class T>
void checkEnding(const char* ring, const std::function<void(HistoryStep<T>&)>& end, bool kept) {
    for (const RingCase& c : kRings) {
        SCOPED_TRACE(std::string(ring) + ", " + c.what);
        History<T> h;
        freshRing(h);
        for (int i = 1; i <= c.pushes; ++i) pushMarked(h, i);
        h.step(-c.undos);
        const int oldest = h.oldest, newest = h.newest, current = h.currentStep;
        const auto slots = slotsOf(h);

        HistoryStep<T> step(h);
        setMark(step, 40);
        end(step);
        EXPECT_FALSE(step.isOpen());
        if (kept) {
            EXPECT_EQ(h.currentStep, current + 1);
            EXPECT_EQ(h.newest, current + 1) << "the redo steps are gone";
            EXPECT_EQ(markOf(h), 40);
            h.step(-1);
            EXPECT_EQ(markOf(h), c.pushes - c.undos) << "undo reaches the step before";
            continue;
        }
        EXPECT_EQ(h.oldest, oldest);
        EXPECT_EQ(h.newest, newest);
        EXPECT_EQ(h.currentStep, current);
        EXPECT_EQ(slotsOf(h), slots) << "every snapshot back in its slot";
        h.step(c.undos);
        EXPECT_EQ(markOf(h), c.pushes) << "the redo steps survive";
    }
}

template <class T>
void checkEveryEnding(const char* ring) {
    using Step = HistoryStep<T>;
    checkEnding<T>(ring, [](Step& s) { s.keep(); }, true);
    checkEnding<T>(ring, [](Step& s) { s.end(true); }, true);
    checkEnding<T>(ring, [](Step& s) { s.takeBack(); }, false);
    checkEnding<T>(ring, [](Step& s) { s.end(false); }, false);
    checkEnding<T>(ring, [](Step& s) { s = Step(); }, true);  // let go: it stays as it is
}

void expectCounters(const UnitHistory& h, int oldest, int newest, int current) {
    EXPECT_EQ(h.oldest, oldest);
    EXPECT_EQ(h.newest, newest);
    EXPECT_EQ(h.currentStep, current);
}

TEST(HistoryStepTest, AddLayerRecordsAStepUnlessFull) {
    UnitHistory h;
    resetUnitHistory(h);
    testing::internal::CaptureStdout();
    addLayerStep(h, -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "add -1\n");
    expectCounters(h, 0, 1, 1);
    EXPECT_EQ((*h.current())->layers.count(), 2);
    EXPECT_EQ(h.slots.data[0]->layers.count(), 1);
    for (int i = 2; i < 20; ++i) (*h.current())->addLayer(-1);
    const Unit* full = h.current()->get();
    addLayerStep(h, -1);
    expectCounters(h, 0, 1, 1);
    EXPECT_EQ(h.current()->get(), full);
}

TEST(HistoryStepTest, RemoveLayerRecordsAStepUnlessOnlyAnEmptyLayerIsLeft) {
    UnitHistory h;
    resetUnitHistory(h);
    removeLayerStep(h, 0);  // one empty layer: nothing
    expectCounters(h, 0, 0, 0);

    Model& m = *(*h.current())->layers.data[0];
    m.state.data[0] = 127;
    m.updateMesh(**h.current());
    testing::internal::CaptureStdout();
    removeLayerStep(h, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "add -1\n");
    expectCounters(h, 0, 1, 1);
    const Unit& u = **h.current();
    ASSERT_EQ(u.layers.count(), 1);
    EXPECT_EQ(u.layers.data[0]->state.data[0], -127);
    EXPECT_EQ(h.slots.data[0]->layers.data[0]->state.data[0], 127);
}


TEST(HistoryStepTest, KeptOrTakenBackToTheExactRing) {
    checkEveryEnding<std::shared_ptr<Unit>>("unit ring");
    checkEveryEnding<Stage>("stage ring");
}

TEST(HistoryStepTest, EditStepKeepsWhatTheEditSaysChanged) {
    for (const bool changed : {true, false}) {
        UnitHistory units;
        freshRing(units);
        EXPECT_EQ(editStep(units, [&](UnitStep& s) { return setMark(s, 7), changed; }), changed);
        EXPECT_EQ(units.currentStep, changed ? 1 : 0);
        EXPECT_EQ(markOf(units), changed ? 7 : 0);

        StageHistory stages;
        freshRing(stages);
        EXPECT_EQ(editStep(stages, [&](StageStep& s) { return setMark(s, 2), changed; }), changed);
        EXPECT_EQ(stages.currentStep, changed ? 1 : 0);
        EXPECT_EQ(markOf(stages), changed ? 2 : 0);
    }
}

TEST(HistoryStepTest, TheHandedOutLayerIsTheStepsOwn) {
    struct Case {
        const char* what;
        StepEdits edits;
        bool askForLayer;
    };
    const Case cases[] = {{"opened for the current layer", StepEdits::currentLayer, false},
                          {"layer() asked for", StepEdits::unit, true},
                          {"both", StepEdits::currentLayer, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitHistory ring;
        freshRing(ring);
        Unit& before = **ring.current();
        before.addLayer(-1);
        const int size[3] = {4, 4, 4};
        before.currentLayer()->clear(size);
        const std::shared_ptr<Model> previous = before.currentLayer();
        const std::shared_ptr<Model> other = before.layers.data[1 - before.layerIndex];

        UnitStep step(ring, c.edits);
        Model& layer = c.askForLayer ? step.layer() : *step.unit().currentLayer();
        EXPECT_NE(&layer, previous.get());
        EXPECT_EQ(layer.mesh, previous->mesh) << "the mesh stays shared until it is rebuilt";
        EXPECT_EQ(step.unit().layers.data[1 - before.layerIndex], other) << "other layers stay shared";
        EXPECT_EQ(&step.layer(), &layer) << "detached once per step";
        layer.state.data[layer.index(1, 2, 3)] = 127;
        step.keep();

        EXPECT_LT(previous->state.data[previous->index(1, 2, 3)], 0) << "the previous step keeps its voxels";
        ring.step(-1);
        EXPECT_EQ((*ring.current())->currentLayer(), previous) << "undo gives the previous layer back";
    }
}

TEST(HistoryStepTest, AUnitFieldStepSharesEveryLayer) {
    UnitHistory ring;
    freshRing(ring);
    const std::shared_ptr<Model> previous = (*ring.current())->currentLayer();
    UnitStep step(ring);
    EXPECT_EQ(step.unit().currentLayer(), previous);
    step.keep();
}

// A step held over several events may see undo and redo before it ends.
// Once the ring moved on from it (a later step, an undo and a new step in
// its place, a reset for another document), taking it back leaves the ring
// as it is: it never takes back a step that is not its own.
TEST(HistoryStepTest, TakingBackAfterUndoOrLaterSteps) {
    struct Case {
        const char* what;
        std::function<void(UnitHistory&)> between;
        int current, newest, mark;
    };
    // Ring: steps 1..3 marked 1..3, undo one (redo to 3 held), then the step (mark 40) at 3.
    const Case cases[] = {
        {"nothing between", [](UnitHistory&) {}, 2, 3, 2},
        {"the step undone", [](UnitHistory& h) { h.step(-1); }, 2, 3, 2},
        {"undone and redone", [](UnitHistory& h) { h.step(-1), h.step(1); }, 2, 3, 2},
        {"a later step", [](UnitHistory& h) { pushMarked(h, 50); }, 4, 4, 50},
        {"undone, and a step in its place", [](UnitHistory& h) { h.step(-1), pushMarked(h, 50); }, 3, 3, 50},
        {"the ring reset, then steps to the same place",
         [](UnitHistory& h) {
             freshRing(h);
             for (int i = 1; i <= 3; ++i) pushMarked(h, 60 + i);
         },
         3, 3, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitHistory h;
        freshRing(h);
        for (int i = 1; i <= 3; ++i) pushMarked(h, i);
        h.step(-1);
        UnitStep step(h);
        setMark(step, 40);
        c.between(h);
        step.takeBack();
        EXPECT_EQ(h.currentStep, c.current);
        EXPECT_EQ(h.newest, c.newest);
        EXPECT_EQ(markOf(h), c.mark);
    }
}

// A gesture's release joins the step its press kept while that is still the
// ring's current and newest step: one undo then takes back press and release
// together. Otherwise the release takes a step of its own and the press's
// step, or whatever came after it, stays as it is.
TEST(HistoryStepTest, AReleaseJoinsThePressStepOnlyWhileItIsCurrent) {
    struct Case {
        const char* what;
        std::function<void(UnitHistory&, UnitStep::Mark&)> between;
        bool joins;
    };
    const Case cases[] = {
        {"nothing between", [](UnitHistory&, UnitStep::Mark&) {}, true},
        {"undone and redone", [](UnitHistory& h, UnitStep::Mark&) { h.step(-1), h.step(1); }, true},
        {"the press changed nothing", [](UnitHistory&, UnitStep::Mark& m) { m = UnitStep::Mark(); }, false},
        {"the press step undone", [](UnitHistory& h, UnitStep::Mark&) { h.step(-1); }, false},
        {"a later step", [](UnitHistory& h, UnitStep::Mark&) { pushMarked(h, 50); }, false},
    };
    const auto solid = [](UnitHistory& h, int v) {
        const Model& m = *(*h.current())->currentLayer();
        return m.state.data[m.index(v, v, v)] > 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitHistory h;
        freshRing(h);
        UnitStep press(h, StepEdits::currentLayer);
        Model* pressLayer = &press.layer();
        pressLayer->state.data[pressLayer->index(1, 1, 1)] = 127;
        UnitStep::Mark mark = press.endMarked(true);
        ASSERT_TRUE(mark.valid());
        c.between(h, mark);
        const int before = h.currentStep;

        UnitStep release = UnitStep::join(h, mark, StepEdits::currentLayer);
        EXPECT_EQ(release.joined(), c.joins);
        Model& layer = release.layer();
        layer.state.data[layer.index(2, 2, 2)] = 127;
        release.end(true);
        h.step(-1);
        if (c.joins) {
            EXPECT_EQ(&layer, pressLayer) << "the press's layer, not detached again";
            EXPECT_EQ(h.currentStep, before - 1);
            EXPECT_FALSE(solid(h, 1)) << "one undo takes back the press";
            EXPECT_FALSE(solid(h, 2)) << "and the release";
        } else {
            EXPECT_NE(&layer, pressLayer);
            EXPECT_EQ(h.currentStep, before);
            EXPECT_FALSE(solid(h, 2)) << "the release's own step is undone alone";
        }
    }
}

// A joined step that changed nothing, or is taken back, leaves the press's
// step where it is: it cannot take back what the press wrote.
TEST(HistoryStepTest, EndingAJoinedStepKeepsThePressStep) {
    for (const bool takeBack : {false, true}) {
        SCOPED_TRACE(takeBack ? "taken back" : "ended unchanged");
        UnitHistory h;
        freshRing(h);
        UnitStep press(h);
        setMark(press, 7);
        const UnitStep::Mark mark = press.endMarked(true);
        UnitStep release = UnitStep::join(h, mark);
        ASSERT_TRUE(release.joined());
        if (takeBack)
            release.takeBack();
        else
            release.end(false);
        EXPECT_FALSE(release.isOpen());
        expectCounters(h, 0, 1, 1);
        EXPECT_EQ(markOf(h), 7);
    }
    UnitHistory h;
    freshRing(h);
    UnitStep unchanged(h);
    EXPECT_FALSE(unchanged.endMarked(false).valid()) << "a step taken back leaves nothing to join";
    expectCounters(h, 0, 0, 0);
}

// The budget: a ring whose estimate is a thousand bytes per mark.
int markOfSnapshot(const std::shared_ptr<Unit>& u) { return u->colorIndex; }
int markOfSnapshot(const Stage& s) { return s.layouts.count(); }

struct BudgetHooks {
    int refused = 0, released = 0;
};

// A ring in the state of `c`, with the budget's hooks counted in `hooks`.
template <class T>
void budgetRing(History<T>& h, const RingCase& c, BudgetHooks& hooks) {
    freshRing(h);
    for (int i = 1; i <= c.pushes; ++i) pushMarked(h, i);
    h.step(-c.undos);
    giveBudget(h, hooks);
}

// How a ring stands: its counters and what each slot holds.
template <class T>
struct RingState {
    int oldest, newest, current;
    std::vector<std::pair<const void*, int>> slots;
    explicit RingState(History<T>& h)
        : oldest(h.oldest), newest(h.newest), current(h.currentStep), slots(slotsOf(h)) {}
    void expectSame(History<T>& h) const {
        EXPECT_EQ(h.oldest, oldest);
        EXPECT_EQ(h.newest, newest);
        EXPECT_EQ(h.currentStep, current);
        EXPECT_EQ(slotsOf(h), slots) << "every snapshot back in its slot";
    }
};

template <class T>
void giveBudget(History<T>& ring, BudgetHooks& hooks) {
    ring.budget.bytesOf = [](const T& s) { return int64_t(markOfSnapshot(s)) * 1000; };
    ring.budget.refused = [&hooks](int64_t) { ++hooks.refused; };
    ring.budget.released = [&hooks] { ++hooks.released; };
}

// Marks of a change against the document's and the limit, and whether the
// change goes ahead: only one that raises the estimate past the limit is
// refused.
struct RuleCase {
    const char* what;
    int limit, document, step;
    bool kept;
};
const RuleCase kRuleCases[] = {
    {"within the budget", 8000, 3, 8, true},
    {"a byte past it", 7999, 3, 8, false},
    {"an edit that lowers an estimate over the budget", 2000, 5, 4, true},
    {"an edit that keeps it", 2000, 5, 5, true},
    {"an edit that raises it", 2000, 5, 6, false},
};

// The rule for a step kept.
template <class T>
void checkBudgetRule(const char* ringName) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(std::string(ringName) + ", " + c.what);
        History<T> h;
        freshRing(h);
        pushMarked(h, c.document);
        BudgetHooks hooks;
        giveBudget(h, hooks);
        DocumentBudget::setLimit(c.limit);
        HistoryStep<T> step(h);
        setMark(step, c.step);
        EXPECT_EQ(step.keep(), c.kept);
        EXPECT_EQ(markOf(h), c.kept ? c.step : c.document);
        EXPECT_EQ(hooks.refused, c.kept ? 0 : 1);
        DocumentBudget::setLimit(0);
    }
}

TEST(HistoryStepTest, OnlyAStepThatRaisesTheEstimatePastTheBudgetIsRefused) {
    checkBudgetRule<std::shared_ptr<Unit>>("unit ring");
    checkBudgetRule<Stage>("stage ring");
}

// The same rule for an undo or a redo that brings a snapshot back: a move
// past the budget is refused, the ring stays where it was and the refusal is
// told; an undo or redo with nothing to move to is no refusal.
template <class T>
void checkMoveRule(const char* ringName) {
    for (const RuleCase& c : kRuleCases)
        for (const int n : {-1, 1}) {
            SCOPED_TRACE(std::string(ringName) + ", " + c.what + (n < 0 ? ", undo" : ", redo"));
            History<T> h;
            freshRing(h);
            // Undo from the document to the step, or redo from it to the step.
            pushMarked(h, n < 0 ? c.step : c.document);
            pushMarked(h, n < 0 ? c.document : c.step);
            if (n > 0) h.step(-1);
            BudgetHooks hooks;
            giveBudget(h, hooks);
            DocumentBudget::setLimit(c.limit);
            const int from = h.currentStep;
            EXPECT_EQ(h.step(n), c.kept);
            EXPECT_EQ(h.currentStep, c.kept ? from + n : from);
            EXPECT_EQ(markOf(h), c.kept ? c.step : c.document);
            EXPECT_EQ(hooks.refused, c.kept ? 0 : 1);
            DocumentBudget::setLimit(0);
            h.step(2);
            DocumentBudget::setLimit(1);
            EXPECT_TRUE(h.step(1)) << "nothing to redo";
            EXPECT_EQ(hooks.refused, c.kept ? 0 : 1);
            DocumentBudget::setLimit(0);
        }
}

TEST(HistoryStepTest, AnUndoOrRedoPastTheBudgetIsRefused) {
    checkMoveRule<std::shared_ptr<Unit>>("unit ring");
    checkMoveRule<Stage>("stage ring");
}

// A refused step leaves the ring exactly as it was, in every state of
// kRings: the redo steps and, in a full ring, the oldest snapshot too; and
// the refusal gives the freed memory back.
template <class T>
void checkRefusalRestores(const char* ringName) {
    using Step = HistoryStep<T>;
    const std::function<bool(Step&)> endings[] = {
        [](Step& s) { return s.keep(); },
        [](Step& s) { return s.end(true); },
        [](Step& s) { return s.admit(); },
        [](Step& s) { return s.endMarked(true).valid(); },
    };
    for (const RingCase& c : kRings)
        for (const auto& end : endings) {
            SCOPED_TRACE(std::string(ringName) + ", " + c.what);
            History<T> h;
            BudgetHooks hooks;
            budgetRing(h, c, hooks);
            DocumentBudget::setLimit(20000);
            const RingState<T> before(h);
            Step step(h);
            setMark(step, 40);
            EXPECT_FALSE(end(step));
            EXPECT_FALSE(step.isOpen());
            before.expectSame(h);
            EXPECT_EQ(hooks.refused, 1);
            EXPECT_EQ(hooks.released, 1);
            step.takeBack();  // a tool taking back its refused step later
            EXPECT_EQ(h.currentStep, before.current) << "a refused step is taken back once";
            h.step(c.undos);
            EXPECT_EQ(markOf(h), c.pushes) << "the redo steps survive";
            DocumentBudget::setLimit(0);
        }
}

TEST(HistoryStepTest, ARefusedStepLeavesTheExactRing) {
    checkRefusalRestores<std::shared_ptr<Unit>>("unit ring");
    checkRefusalRestores<Stage>("stage ring");
}

// A release joined to its press that passes the budget takes the whole
// gesture back, to the ring as it stood before the press, in a full ring too.
TEST(HistoryStepTest, ARefusedJoinTakesTheGestureBack) {
    for (const RingCase& c : kRings) {
        SCOPED_TRACE(c.what);
        UnitHistory h;
        BudgetHooks hooks;
        budgetRing(h, c, hooks);
        DocumentBudget::setLimit(30000);
        const RingState<std::shared_ptr<Unit>> before(h);
        UnitStep press(h);
        setMark(press, 20);
        UnitStep::Mark mark = press.endMarked(true);
        ASSERT_TRUE(mark.valid());
        EXPECT_EQ(hooks.refused, 0);
        UnitStep release = UnitStep::join(h, std::move(mark));
        ASSERT_TRUE(release.joined());
        setMark(release, 40);
        EXPECT_FALSE(release.keep());
        before.expectSame(h);
        EXPECT_EQ(hooks.refused, 1);
        DocumentBudget::setLimit(0);
    }
}

// Growth known before an edit is refused before it is made; an edit that
// adds nothing, or a ring without a budget, always goes ahead.
TEST(HistoryStepTest, GrowthIsRefusedBeforeTheEdit) {
    StageHistory h;
    freshRing(h);
    pushMarked(h, 5);
    EXPECT_TRUE(admitsGrowth(h, int64_t(1) << 50)) << "no budget";
    BudgetHooks hooks;
    giveBudget(h, hooks);
    DocumentBudget::setLimit(6000);
    EXPECT_TRUE(admitsGrowth(h, 1000));
    EXPECT_FALSE(admitsGrowth(h, 1001));
    EXPECT_TRUE(admitsGrowth(h, -4000));
    EXPECT_EQ(hooks.refused, 1);
    EXPECT_EQ(h.currentStep, 1) << "the ring untouched";
    DocumentBudget::setLimit(0);
}

}  // namespace
