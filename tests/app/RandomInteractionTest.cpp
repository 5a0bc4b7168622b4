// Seeded random sequences of user input given to the real main window; the
// document is checked after every input and at the end of each sequence
// (RandomSession.h, InteractionChecker.h).
//
// RandomInteraction.Run runs a range of seeds chosen by the environment:
//   ZEVRA_RANDOM_SEED    first seed (1)
//   ZEVRA_RANDOM_COUNT   sequences (24)
//   ZEVRA_RANDOM_INPUTS  inputs per sequence (20)
//   ZEVRA_RANDOM_GENERATION  the sequences' generation (the latest; 1: as first made)
//   ZEVRA_RANDOM_SHARD   "k/n": only the seeds first + k, first + k + n, ...
//   ZEVRA_RANDOM_FROM    no seed below this one (a run that goes on after a crash)
//   ZEVRA_RANDOM_PRINT   1: print every input as it is given
//   ZEVRA_RANDOM_KEEP    "3,5-9": give only these inputs of the sequence
//   ZEVRA_RANDOM_SHRINK  1: after a failure, look for fewer inputs that fail
//                        the same way and print them
//   ZEVRA_RANDOM_TIMES   1: print each sequence's time and frames
//   ZEVRA_RANDOM_IGNORE  "lost step,other unit's history": the checker's rules
//                        not checked (a known fault looked past)
//   ZEVRA_RANDOM_BUDGET  the document budget in bytes ("1600000", "1.6M",
//                        "1.5Mi"), as DocumentBudget::setLimit sets it, with
//                        the budget's rules checked (InteractionChecker.h);
//                        unset or 0: the machine's
// Each failure prints its seed and the command that replays it;
// scripts/random-interaction.sh runs long runs on several displays at once.
//
// RandomInteractionChecks tests the checks themselves with faults made by
// hand; RandomInteractionRegression replays the seeds of the faults found.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CtrlData.h"
#include "app/CtrlUtil.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "support/DocumentHash.h"
#include "support/EditorWindow.h"
#include "support/PanelProbe.h"
#include "support/RandomSession.h"
#include "stage/StagUtil.h"
#include "unit/UnitPalettePanel.h"
#include "unit/UnitPrim.h"
#include "unit/UnitSelect.h"
#include "unit/UnitUtil.h"
#include "unit/VoxelEdit.h"
#include "document/DocumentBudget.h"
#include "document/ProjectFile.h"
#include "support/TempDir.h"

namespace {

using support::InteractionChecker;
using support::RandomOptions;
using support::RandomResult;
using support::RandomSession;

long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// "3,5-9" -> 3 5 6 7 8 9
std::vector<int> parseList(const char* v) {
    std::vector<int> out;
    if (!v) return out;
    std::stringstream s(v);
    std::string part;
    while (std::getline(s, part, ',')) {
        if (part.empty()) continue;
        const size_t dash = part.find('-');
        const int lo = std::stoi(part.substr(0, dash));
        const int hi = dash == std::string::npos ? lo : std::stoi(part.substr(dash + 1));
        for (int i = lo; i <= hi; ++i) out.push_back(i);
    }
    return out;
}

// "1600000", "1.6M" (10^6 bytes) or "1.5Mi" (2^20 bytes); suffixes k, M, G
// and ki, Mi, Gi. 0 (the machine's budget) when unset or 0, -1 when
// unreadable.
int64_t budgetBytes(const char* v) {
    if (!v || !*v) return 0;
    char* end = nullptr;
    const double number = std::strtod(v, &end);
    const std::string suffix = end;
    if (end == v || !(number >= 0) || number > 1e15) return -1;
    const struct {
        const char* name;
        double scale;
    } units[] = {{"", 1},         {"k", 1e3},           {"K", 1e3},           {"M", 1e6},
                 {"G", 1e9},      {"ki", 1024.0},       {"Ki", 1024.0},       {"Mi", 1024.0 * 1024},
                 {"Gi", 1024.0 * 1024 * 1024}};
    for (const auto& u : units)
        if (suffix == u.name) return int64_t(number * u.scale + 0.5);
    return -1;
}

std::string listText(const std::vector<int>& keep) {
    std::string s;
    for (int i : keep) {
        if (!s.empty()) s += ',';
        s += std::to_string(i);
    }
    return s;
}

std::string replayCommand(uint64_t seed, int inputs, int generation, const std::vector<int>& keep = {},
                          int64_t budget = 0) {
    std::string c = "./scripts/random-interaction.sh --replay " + std::to_string(seed);
    if (inputs != 20) c += " --inputs " + std::to_string(inputs);
    if (budget > 0) c += " --budget " + std::to_string(budget);
    if (generation != support::kRandomGeneration) c += " --generation " + std::to_string(generation);
    if (!keep.empty()) c += " --keep " + listText(keep);
    if (const char* ignored = std::getenv("ZEVRA_RANDOM_IGNORE"); ignored && *ignored)
        c += " --ignore \"" + std::string(ignored) + "\"";
    return c;
}

class RandomInteractionTest : public support::EditorWindowTest {
protected:
    // The window at its smallest size: the editor draws fewer pixels a frame.
    static void SetUpTestSuite() {
        EditorWindowTest::SetUpTestSuite();
        if (!opened) return;
        GLFWwindow* w = window().window;
        glfwSetWindowSize(w, 900, 690);
        for (int i = 0; i < 200; ++i) {
            int W = 0, H = 0;
            glfwPollEvents();
            glfwGetWindowSize(w, &W, &H);
            if (W == 900 && H == 690) break;
        }
        frames(3);
    }
    static RandomSession& session() {
        static RandomSession s;
        return s;
    }
    void TearDown() override { session().reset(); }
};

// Fewer inputs that still break the same rule: drops halves, then quarters,
// ... of the inputs while the rule stays broken.
std::vector<int> shrink(RandomSession& s, uint64_t seed, const RandomOptions& options, const std::string& rule) {
    const int inputs = options.inputs;
    std::vector<int> keep;
    for (int i = 0; i < inputs; ++i) keep.push_back(i);
    for (size_t chunk = keep.size() / 2; chunk >= 1; chunk /= 2) {
        for (size_t at = 0; at + chunk <= keep.size();) {
            std::vector<int> trial(keep.begin(), keep.begin() + long(at));
            trial.insert(trial.end(), keep.begin() + long(at + chunk), keep.end());
            RandomOptions o = options;
            o.print = false;
            o.keep = trial.empty() ? std::vector<int>{-1} : trial;
            const RandomResult r = s.run(seed, o);
            if (!r.ok && r.rule == rule)
                keep = trial;
            else
                at += chunk;
        }
        if (chunk == 1) break;
    }
    return keep;
}

}  // namespace

TEST_F(RandomInteractionTest, Run) {
    const uint64_t first = uint64_t(envNumber("ZEVRA_RANDOM_SEED", 1));
    const long count = envNumber("ZEVRA_RANDOM_COUNT", 24);
    const int inputs = int(envNumber("ZEVRA_RANDOM_INPUTS", 20));
    long shard = 0, shards = 1;
    if (const char* s = std::getenv("ZEVRA_RANDOM_SHARD")) std::sscanf(s, "%ld/%ld", &shard, &shards);
    RandomOptions options;
    options.inputs = inputs;
    options.generation = int(envNumber("ZEVRA_RANDOM_GENERATION", support::kRandomGeneration));
    options.print = envNumber("ZEVRA_RANDOM_PRINT", 0) != 0;
    options.keep = parseList(std::getenv("ZEVRA_RANDOM_KEEP"));
    options.budget = budgetBytes(std::getenv("ZEVRA_RANDOM_BUDGET"));
    ASSERT_GE(options.budget, 0) << "ZEVRA_RANDOM_BUDGET: a number of bytes, e.g. 1600000 or 1.6M, was expected";
    if (options.budget > 0) {
        // Below the start document every sequence is refused at its first edit and tests nothing.
        const int64_t fresh = session().freshDocumentBytes(options.budget);
        ASSERT_GE(options.budget, fresh) << "ZEVRA_RANDOM_BUDGET " << options.budget
                                         << " is below the fresh document's estimate of " << fresh << " bytes";
    }
    const bool shrinking = envNumber("ZEVRA_RANDOM_SHRINK", 0) != 0;
    std::vector<std::string> ignored;
    if (const char* v = std::getenv("ZEVRA_RANDOM_IGNORE")) {
        std::stringstream list(v);
        for (std::string rule; std::getline(list, rule, ',');)
            if (!rule.empty()) ignored.push_back(rule);
    }
    session().checker().ignore(ignored);
    const uint64_t from = uint64_t(envNumber("ZEVRA_RANDOM_FROM", 0));

    const auto t0 = std::chrono::steady_clock::now();
    int ran = 0, failedCount = 0;
    for (long i = shard; i < count; i += shards) {
        const uint64_t seed = first + uint64_t(i);
        if (seed < from) continue;
        // Printed before the sequence, so that a crash names its seed.
        std::printf("seed %llu\n", (unsigned long long)seed);
        std::fflush(stdout);
        const auto ts = std::chrono::steady_clock::now();
        const int64_t f0 = RandomSession::framesDrawn();
        const double fs0 = RandomSession::frameSeconds();
        const RandomResult r = session().run(seed, options);
        if (envNumber("ZEVRA_RANDOM_TIMES", 0))
            std::printf("  %.2f s, %lld frames, %.2f s in frames\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - ts).count(),
                        (long long)(RandomSession::framesDrawn() - f0), RandomSession::frameSeconds() - fs0);
        ++ran;
        if (r.ok) continue;
        ++failedCount;
        std::printf("FAILED seed %llu: %s: %s (%s)\n", (unsigned long long)seed, r.rule.c_str(), r.what.c_str(),
                    r.input >= 0 ? ("after input " + std::to_string(r.input)).c_str() : "in the checks at the end");
        std::printf("  replay: %s\n", replayCommand(seed, inputs, options.generation, options.keep, options.budget).c_str());
        if (shrinking) {
            const std::vector<int> keep = shrink(session(), seed, options, r.rule);
            RandomOptions o = options;
            o.keep = keep;
            o.print = true;
            std::printf("  the same with %zu inputs:\n", keep.size());
            const RandomResult again = session().run(seed, o);
            std::printf("  %s: %s\n  replay: %s\n", again.rule.c_str(), again.what.c_str(),
                        replayCommand(seed, inputs, options.generation, keep, options.budget).c_str());
        }
        std::fflush(stdout);
        ADD_FAILURE() << "seed " << seed << ": " << r.rule << ": " << r.what;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("frames %lld (%.1f s), probes %lld\n", (long long)RandomSession::framesDrawn(), RandomSession::frameSeconds(),
                (long long)support::PanelProbe::count);
    std::printf("random interaction: %d sequences of %d inputs, %d failed, %.1f s (%.2f sequences/s)\n", ran, inputs,
                failedCount, s, s > 0 ? ran / s : 0.0);
    session().checker().ignore({});
}

// The checks themselves, against faults made by hand ------------------------

namespace {

using Kind = RandomSession::Kind;
using I = InteractionChecker::Input;

class RandomInteractionChecks : public RandomInteractionTest {
protected:
    void SetUp() override {
        RandomInteractionTest::SetUp();
        session().reset();
        checker().start();
    }
    static InteractionChecker& checker() { return session().checker(); }
    // A voxel of the current layer written by hand: with an undo step of its
    // own (as every tool must), or straight into the layer the history holds.
    static void writeVoxel(int x, bool withStep, signed char state = 127) {
        UnitStep step;
        if (withStep) step = UnitStep(unitHistory, StepEdits::currentLayer);
        Unit& u = currentUnit();
        Model& m = *u.currentLayer();
        m.state.data[m.index(x, 2, 2)] = state;
        m.color.data[m.index(x, 2, 2)] = 1;
        u.updateCurrentLayer();
        step.keep();
    }
    // writeVoxel, a frame, and whether the checker lets it pass.
    static bool edit(int x, bool withStep, signed char state = 127) {
        writeVoxel(x, withStep, state);
        session().frames(1);
        return checker().observe(I::Other);
    }
    // A voxel of the unit at history step `step` written in place, behind the history's back.
    static void touchStep(int step) {
        Model& m = *unitHistory.slots.data[step % unitHistory.capacity]->currentLayer();
        m.state.data[m.index(9, 9, 9)] = 127;
    }
    static void useTool(UnitToolId tool) {
        CoreData::shell.pendingTool = unitTool(tool);
        session().frames(2);
        ASSERT_EQ(CoreData::shell.currentTool, unitTool(tool));
    }
    // A primitive preview placed in the middle of the layer, by hand.
    static void placePreview() {
        useTool(UnitToolId::Prim);
        UnitPrim::record.params.box = {20, 20, 20, 8, 8, 8};
        UnitPrim::updatePreview(true);
        session().frames(1);
        ASSERT_TRUE(floatingLayer);
    }
    // The default cube selected, copied and pasted: a block floats over it,
    // and the clipboard holds it.
    static void pasteTheCube() {
        useTool(UnitToolId::Select);
        UnitSelect::record.state = 0;
        UnitSelect::record.selectParams.selBox = {16, 16, 16, 16, 16, 16};
        UnitSelect::copy(UnitSelect::record.clipboard, false);
        UnitSelect::paste();
        session().frames(1);
        ASSERT_TRUE(floatingLayer);
    }
    // A frame in which `fault` is done and an "error" pop-up saying `text`
    // opens, as the editor's refusals and failed loads do; whether the
    // checker lets it pass.
    static bool errorFrame(const std::function<void()>& fault, const char* text) {
        checker().beforeFrame();
        fault();
        Popup::openMessage(Popup::alloc(), "error", text, nullptr, [] {}, nullptr);
        MainWindow::instance().frame();
        checker().afterFrame();
        return !checker().failed();
    }
    // The mode bar's other mode clicked; whether the checker lets it pass.
    static bool switchMode() {
        session().give({Kind::ModeBar, 1, 0, 0, 1});
        return checker().observe(I::Other);
    }
    // The stage's "+" clicked: a new empty unit, current.
    static bool addUnit() {
        session().give({Kind::UnitPlus, 0, 0, 0, 1});
        return checker().observe(I::Other);
    }
    // Unit mode entered for the stage's current unit as the mode bar does,
    // by hand: the unit ring started over (as a double click on the unit
    // does) or keeping its steps.
    static void enterUnitMode(bool startOver) {
        if (startOver) resetUnitHistory(unitHistory);
        currentUnit().copyFrom(**stageHistory.current()->currentUnit(), false);
        CoreData::shell.pendingController = controllerOfMode(0);
        session().frames(2);
    }
};

}  // namespace

TEST_F(RandomInteractionChecks, AnEditWithItsOwnStepPasses) {
    EXPECT_TRUE(edit(3, true)) << checker().failure();
    EXPECT_TRUE(edit(5, true, -127)) << checker().failure();
    EXPECT_TRUE(session().finish()) << checker().rule() << ": " << checker().failure();
}

TEST_F(RandomInteractionChecks, AnEditWithoutAStepIsASilentEdit) {
    EXPECT_FALSE(edit(3, false));
    EXPECT_EQ(checker().rule(), "silent edit");
}

TEST_F(RandomInteractionChecks, AStepWrittenAfterItsGestureEndedIsASilentEdit) {
    ASSERT_TRUE(edit(3, true));
    // The next input writes into that step again, as an abandoned stroke
    // or a row joining an earlier step would.
    EXPECT_FALSE(edit(4, false));
    EXPECT_EQ(checker().rule(), "silent edit");
}

TEST_F(RandomInteractionChecks, AStepWrittenWhileItIsNotCurrentIsCaughtWhenItIsShownAgain) {
    ASSERT_TRUE(edit(3, true));
    session().give({Kind::Undo, 0, 0, 0, 1});
    ASSERT_TRUE(checker().observe(I::Undo)) << checker().failure();
    touchStep(unitHistory.currentStep + 1);
    session().give({Kind::Redo, 0, 0, 0, 1});
    EXPECT_FALSE(checker().observe(I::Redo));
    EXPECT_EQ(checker().rule(), "silent edit");
}

TEST_F(RandomInteractionChecks, AStepChangedBehindTheHistoryFailsTheRoundTrip) {
    ASSERT_TRUE(edit(3, true));
    ASSERT_TRUE(edit(4, true));
    touchStep(unitHistory.currentStep - 1);
    EXPECT_FALSE(session().finish());
    EXPECT_EQ(checker().rule(), "history round trip");
}

TEST_F(RandomInteractionChecks, StepsTakenBackByALaterGestureAreLost) {
    ASSERT_TRUE(edit(3, true));
    ASSERT_TRUE(edit(4, true));
    // An old undo mark taken back: both steps go.
    unitHistory.currentStep -= 2;
    unitHistory.newest = unitHistory.currentStep;
    session().frames(1);
    EXPECT_FALSE(checker().observe(I::Other));
    EXPECT_EQ(checker().rule(), "lost step");
}

TEST_F(RandomInteractionChecks, RedoStepsDroppedByANewStepAreNotLost) {
    writeVoxel(3, true);
    writeVoxel(4, true);
    session().frames(1);
    ASSERT_TRUE(checker().observe(I::Other));
    session().give({Kind::Undo, 0, 0, 0, 1});
    session().give({Kind::Undo, 0, 0, 0, 1});
    ASSERT_TRUE(checker().observe(I::Undo)) << checker().failure();
    EXPECT_TRUE(edit(6, true)) << checker().failure();
    EXPECT_TRUE(session().finish()) << checker().rule() << ": " << checker().failure();
}

TEST_F(RandomInteractionChecks, APointerMoveThatEditsIsCaught) {
    session().give({Kind::Move, 50, 1u << 15 | 1u << 31, 0, 1});
    writeVoxel(3, true);
    session().frames(1);
    EXPECT_FALSE(checker().observe(I::Quiet));
    EXPECT_EQ(checker().rule(), "quiet input");
}

TEST_F(RandomInteractionChecks, APendingPreviewMayMoveButOneAlreadyPutDownMayNot) {
    placePreview();
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    UnitPrim::record.params.box[0] += 3;
    UnitPrim::updatePreview(true);
    session().frames(1);
    ASSERT_TRUE(checker().observe(I::Other)) << "a pending preview moves: " << checker().failure();
    // Put down, but left floating: the block is in the layer and still shown.
    UnitUtil::commitFloating();
    session().frames(1);
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    EXPECT_FALSE(checker().previewPending());
    UnitPrim::record.params.box[0] += 3;
    UnitPrim::updatePreview(true);
    session().frames(1);
    EXPECT_FALSE(checker().observe(I::Other));
    EXPECT_EQ(checker().rule(), "stale preview");
}

TEST_F(RandomInteractionChecks, APreviewMadeAnewAfterAPutDownIsPending) {
    placePreview();
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    // Put down, then a wheel notch makes a new preview inside the box just
    // put down: it shows nothing beyond the layer, yet it is pending.
    unitTool(UnitToolId::Prim)->commit();
    unitTool(UnitToolId::Prim)->onScroll(CtrlUtil::toolEvent(ToolEvent::ofScroll(0, -1), UnitData::pickState));
    session().frames(1);
    ASSERT_TRUE(floatingLayer);
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    EXPECT_TRUE(checker().previewPending());
    UnitPrim::record.params.box[0] += 3;
    UnitPrim::updatePreview(true);
    session().frames(1);
    EXPECT_TRUE(checker().observe(I::Other)) << "a new preview moves: " << checker().failure();
}

TEST_F(RandomInteractionChecks, APreviewNotRebuiltAfterTheLayerChangedDrifts) {
    placePreview();
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    // A step far from the preview's box, and the tool told that its preview
    // was built over the new layer: it is not rebuilt.
    writeVoxel(1, true);
    UnitData::unitEdit.floatingBase = currentUnit().currentLayer();
    session().frames(1);
    EXPECT_FALSE(checker().observe(I::Other));
    EXPECT_EQ(checker().rule(), "preview drift");
}

TEST_F(RandomInteractionChecks, AnUndoMustLeaveNothingFloating) {
    ASSERT_TRUE(edit(3, true));
    placePreview();
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    session().give({Kind::Undo, 0, 0, 0, 1});
    EXPECT_TRUE(checker().observe(I::Undo)) << checker().failure();
    EXPECT_FALSE(floatingLayer) << "the undo dropped the preview";
    // The same undo with the preview kept, as by a tool that never heard of it.
    ASSERT_TRUE(edit(4, true));
    placePreview();
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    UnitUtil::stepHistory(-1);
    session().frames(1);
    EXPECT_FALSE(checker().observe(I::Undo));
    EXPECT_EQ(checker().rule(), "floating after undo");
}

TEST_F(RandomInteractionChecks, APressHeldBackMustChangeNothing) {
    useTool(UnitToolId::Block);
    // A left press on the middle of the model, dragged across it, then a
    // right press where the pointer is.
    session().give({Kind::Press, 0, 0, 0xFFFF0001u, 1});
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    session().give({Kind::Move, 0, 0x8000B333u, 2, 1});
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    ASSERT_GE(ViewGesture::gateButton(), 0) << "the left press holds back others";
    session().give({Kind::Press, 7, 0, 0, 1});
    EXPECT_TRUE(checker().observe(I::HeldBack)) << checker().failure();
    // A step pushed as by a right press that reached the block tool.
    writeVoxel(3, true);
    session().frames(1);
    EXPECT_FALSE(checker().observe(I::HeldBack));
    EXPECT_EQ(checker().rule(), "held-back press");
}

TEST_F(RandomInteractionChecks, StageModeMustBeginWithTheUnitShown) {
    ASSERT_TRUE(edit(3, true));
    // Stage mode entered without the edited unit being copied to the stage.
    CoreData::shell.pendingController = controllerOfMode(1);
    session().frames(2);
    EXPECT_FALSE(checker().observe(I::Other));
    EXPECT_EQ(checker().rule(), "mode switch");
}

TEST_F(RandomInteractionChecks, AUnitInNeitherTheDocumentNorAnUndoStepIsLostWork) {
    struct Case {
        const char* name;
        bool unitMode;  // done in unit mode, editing the new unit
        std::function<void()> act;
        const char* rule;
    };
    const Case cases[] = {
        {"a unit deleted with a stage step", false, [] { StagUtil::deleteCurrentUnit(); }, ""},
        {"a unit dropped from the stage without a step", false,
         [] {
             Stage& s = *stageHistory.current();
             s.deleteUnit(s.unitIndex);
         },
         "lost work"},
        // As a copy into the wrong stage unit: every stage step shares it.
        {"another unit written over from unit mode", true,
         [] { stageHistory.current()->units.data[0]->copyFrom(currentUnit(), false); }, "lost work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().reset();
        checker().start();
        ASSERT_TRUE(switchMode()) << checker().failure();
        ASSERT_TRUE(addUnit()) << checker().failure();
        ASSERT_EQ(stageHistory.current()->units.count(), 2);
        if (c.unitMode) {
            ASSERT_TRUE(switchMode()) << checker().failure();
        }
        c.act();
        session().frames(1);
        EXPECT_EQ(checker().observe(I::Other), !*c.rule) << checker().failure();
        EXPECT_EQ(checker().rule(), c.rule);
    }
}

// A document with unsaved changes replaced without a question is lost work;
// one replaced after a question, or one with nothing unsaved, is not.
TEST_F(RandomInteractionChecks, ADocumentWithUnsavedChangesReplacedUnaskedIsLostWork) {
    support::TempDir dir;
    const std::string file = dir.file("other.zvr");
    ASSERT_NE(saveDocument(file.c_str(), Stage()), nullptr);
    struct Case {
        const char* name;
        bool changed;  // a voxel edited first
        bool asked;    // a question open in a frame before the open
        bool passes;
    };
    const Case cases[] = {
        {"nothing unsaved, unasked", false, false, true},
        {"unsaved changes, asked", true, true, true},
        {"unsaved changes, unasked", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().reset();
        checker().start();
        if (c.changed) {
            ASSERT_TRUE(edit(3, true)) << checker().failure();
        }
        if (c.asked) {
            Popup::openMessage(Popup::alloc(), "##message", "load without saving ?", nullptr, [] {}, [] {});
            session().frames(2);
        }
        ASSERT_TRUE(CtrlUtil::openDocument(file));
        for (int i = 0; i < Popup::kCount; ++i) Popup::at(i)->reset();
        ImGui::ClosePopupsOverWindow(nullptr, false);
        session().frames(2);
        EXPECT_EQ(checker().observe(I::Document), c.passes) << checker().failure();
        EXPECT_EQ(checker().rule(), c.passes ? "" : "lost work");
    }
}

// "+" and "import" add units to the stage in a stage step each; a unit
// added behind the history's back is a stage edit.
TEST_F(RandomInteractionChecks, AUnitAddedWithoutAStageStepIsAStageEdit) {
    ASSERT_TRUE(switchMode()) << checker().failure();
    ASSERT_TRUE(addUnit()) << checker().failure();
    const int units = stageHistory.current()->units.count();
    session().give({Kind::StageImport, 0, 0, 1u << 24, 1});  // the dialog answered with the fixture
    ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
    ASSERT_GT(stageHistory.current()->units.count(), units);
    stageHistory.current()->addUnit(-1);
    session().frames(1);
    EXPECT_FALSE(checker().observe(I::Other));
    EXPECT_EQ(checker().rule(), "stage edit");
}

TEST_F(RandomInteractionChecks, UnitModeForAnotherUnitMustNotKeepTheOldUnitsSteps) {
    struct Case {
        const char* name;
        bool otherUnit;  // unit mode entered for the new unit, not the edited one
        bool startOver;  // with the unit ring started over
        bool passes;
    };
    const Case cases[] = {
        {"the same unit keeps its steps", false, false, true},
        {"another unit with its history started over", true, true, true},
        {"another unit with the old unit's steps", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().reset();
        checker().start();
        ASSERT_TRUE(edit(3, true)) << checker().failure();
        ASSERT_TRUE(edit(4, true)) << checker().failure();
        ASSERT_TRUE(switchMode()) << checker().failure();
        ASSERT_TRUE(addUnit()) << checker().failure();
        if (!c.otherUnit) stageHistory.current()->unitIndex = 0;
        enterUnitMode(c.startOver);
        EXPECT_EQ(checker().observe(I::Other), c.passes) << checker().failure();
        EXPECT_EQ(checker().rule(), c.passes ? "" : "other unit's history");
    }
}

TEST_F(RandomInteractionChecks, AFailedLoadMustLeaveTheDocumentWhatFloatsAndTheClipboard) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        bool passes;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, true},
        // As an open does before it knows whether the file loads.
        {"unit mode reset", [] { controllerOfMode(0)->reset(); }, false},
        {"the clipboard emptied", [] { UnitSelect::record.clipboard.reset(); }, false},
        {"the edited unit written", [] { writeVoxel(3, false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().reset();
        checker().start();
        pasteTheCube();
        ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
        EXPECT_EQ(errorFrame(c.fault, "load error\npicture.png\nnot a project or VOX file"), c.passes)
            << checker().failure();
        EXPECT_EQ(checker().rule(), c.passes ? "" : "failed load");
        EXPECT_EQ(checker().loadErrors(), 1);
    }
}

TEST_F(RandomInteractionChecks, ASavedDocumentHashesAsTheFileItWasSavedTo) {
    support::TempDir dir;
    Stage& stage = *stageHistory.current();
    Unit& u = **stage.currentUnit();
    u.copyFrom(currentUnit(), false);
    Model& m = **u.detachLayer(0);
    m.state.data[m.index(1, 2, 3)] = 127;
    m.color.data[m.index(1, 2, 3)] = 5;
    u.setPaletteRGBA(5, {10, 20, 30, 255});
    u.palette.data[7].params[0] = 0.5f;  // not kept by a file
    u.addLayer(-1);
    u.layers.data[1]->name = "second";
    u.setLayerVisible(1, false);
    u.grid = true;
    Skeleton& sk = u.skeleton;
    const int boundLayer = 1;
    sk.root.addChild(zq::Vec3(0.25f, 1, 0), zq::Vec3(0, 4.04f, 0), "arm")->refs.append(&boundLayer, 1);
    stage.insertLayout(-1);
    stage.layout(0)->assign(stage.units.data[0], zq::Transform(), "named");
    stage.layout(0)->transform.pos = zq::Vec3(1.0f / 3, 2, -5);
    stage.layout(0)->transform.rot = zq::Vec3(0, 45, 0);
    const std::string path = dir.file("a.zvr");
    ASSERT_TRUE(saveDocument(path.c_str(), stage));
    Stage loaded;
    ASSERT_TRUE(loadDocument(path.c_str(), loaded));
    EXPECT_EQ(support::hashStage(loaded, support::HashScope::Stored), support::hashStage(stage, support::HashScope::Stored));
    EXPECT_NE(support::hashStage(loaded, support::HashScope::Full), support::hashStage(stage, support::HashScope::Full))
        << "the full scope sees what a file does not keep";
    m.color.data[m.index(1, 2, 3)] = 6;
    EXPECT_NE(support::hashStage(loaded, support::HashScope::Stored), support::hashStage(stage, support::HashScope::Stored));
}

TEST_F(RandomInteractionChecks, ASeedGivesTheSameInputsAndTheSameDocument) {
    RandomOptions o;
    o.inputs = 16;
    const RandomResult a = session().run(5, o);
    const uint64_t first = InteractionChecker::documentHash();
    const RandomResult b = session().run(5, o);
    EXPECT_EQ(a.log, b.log);
    EXPECT_EQ(a.ok, b.ok);
    EXPECT_EQ(InteractionChecker::documentHash(), first);
}

// The budget's rules, against faults made by hand inside a frame that shows
// the refusal's pop-up as the editor does.
namespace {

class RandomInteractionBudgetChecks : public RandomInteractionChecks {
protected:
    void SetUp() override {
        RandomInteractionChecks::SetUp();
        checker().setBudgetChecks(true);
        checker().start();
    }
    void TearDown() override {
        checker().setBudgetChecks(false);
        DocumentBudget::setLimit(0);
        RandomInteractionChecks::TearDown();
    }
    // A frame in which `fault` is done and an edit is refused; whether the checker lets it pass.
    static bool refusedFrame(const std::function<void()>& fault) {
        return errorFrame(fault, "edit refused\nthe document would need more than 1 MB");
    }
};

}  // namespace

TEST_F(RandomInteractionBudgetChecks, ARefusedEditMustLeaveStepsDocumentAndFloatingAsTheyWere) {
    struct Case {
        const char* name;
        int edits;    // steps made first
        int undos;    // then undone
        bool preview; // a primitive preview placed then
        std::function<void()> fault;
        bool passes;
    };
    const auto pushThenTakeBack = [] {
        writeVoxel(5, true);
        unitHistory.pop();
    };
    const Case cases[] = {
        {"nothing changed", 2, 1, true, [] {}, true},
        {"the redo step lost", 2, 1, false, pushThenTakeBack, false},
        {"the oldest step of a full ring lost", 11, 0, false, pushThenTakeBack, false},
        {"the edited unit written", 1, 0, false, [] { writeVoxel(3, false); }, false},
        {"the preview changed", 1, 0, true,
         [] {
             Model& f = *floatingLayer;
             f.state.data[f.index(1, 1, 1)] = 127;
         },
         false},
        // Another step kept in the same frame: the refusal's rule stands aside.
        {"a step kept beside it", 2, 1, false, [] { writeVoxel(5, true); }, true},
        {"the clipboard filled", 1, 0, false, [] { UnitSelect::record.clipboard = currentUnit().layers.data[0]; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().reset();
        checker().start();
        for (int i = 0; i < c.edits; ++i) ASSERT_TRUE(edit(10 + i, true)) << checker().failure();
        for (int i = 0; i < c.undos; ++i) session().give({Kind::Undo, 0, 0, 0, 1});
        if (c.preview) placePreview();
        ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
        EXPECT_EQ(refusedFrame(c.fault), c.passes) << checker().failure();
        EXPECT_EQ(checker().rule(), c.passes ? "" : "refused edit");
        EXPECT_EQ(checker().editRefusals(), 1);
    }
}

TEST_F(RandomInteractionBudgetChecks, ADocumentOverTheBudgetOnceTheGestureEndsIsCaught) {
    ASSERT_TRUE(edit(3, true)) << checker().failure();
    const int64_t bytes = InteractionChecker::documentBytes();
    DocumentBudget::setLimit(bytes);
    session().frames(1);
    ASSERT_TRUE(checker().observe(I::Other)) << "at the budget: " << checker().failure();
    DocumentBudget::setLimit(bytes - 1);
    session().frames(1);
    EXPECT_FALSE(checker().observe(I::Other));
    EXPECT_EQ(checker().rule(), "over budget");
}

TEST_F(RandomInteractionBudgetChecks, ADocumentOverTheBudgetMayOnlyComeDown) {
    struct Case {
        const char* name;
        std::function<void()> edit;  // done while a press holds the document over the budget
        bool passes;
    };
    const Case cases[] = {
        {"lowered (the cube's top row erased), still over", [] {
             UnitStep step(unitHistory, StepEdits::currentLayer);
             Model& m = *currentUnit().currentLayer();
             for (int z = 16; z < 32; ++z)
                 for (int x = 16; x < 32; ++x) m.state.data[m.index(x, 31, z)] = -127;
             currentUnit().updateCurrentLayer();
             step.keep();
         },
         true},
        {"left as it was", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().reset();
        checker().start();
        // A press held in the view (the View tool writes nothing), and the
        // budget below the document meanwhile: a held gesture is not judged.
        session().give({Kind::Press, 0, 0, 0xFFFF0001u, 1});
        DocumentBudget::setLimit(InteractionChecker::documentBytes() - 100000);
        session().frames(1);
        ASSERT_TRUE(checker().observe(I::Other)) << checker().failure();
        ASSERT_TRUE(MainWindow::instance().anyButtonHeld());
        c.edit();
        session().give({Kind::Release, 0, 0, 0, 1});
        EXPECT_EQ(checker().observe(I::Other), c.passes) << checker().failure();
        EXPECT_EQ(checker().rule(), c.passes ? "" : "over budget");
        DocumentBudget::setLimit(0);
    }
}

// The buttons reach ImGui as a user's do: a drag inside a panel happens.
namespace {

// A window point over palette swatch j: the side window swept until ImGui hovers it.
bool swatchPoint(RandomSession& session, int j, double out[2]) {
    ImRect r;
    if (!support::PanelProbe::windowRect("##palette", r)) return false;
    for (float y = r.Min.y + 4; y < r.Max.y; y += 6)
        for (float x = r.Min.x + 4; x < r.Max.x; x += 6) {
            glfwSetCursorPos(MainWindow::instance().window, x, y);
            MainWindow::instance().handleCursor(x, y);
            session.frames(1);
            if (UnitData::unitEdit.palettePanel.swatchHover[j]) {
                out[0] = x, out[1] = y;
                return true;
            }
        }
    return false;
}

}  // namespace

TEST_F(RandomInteractionChecks, ASwatchDraggedOntoAnotherCopiesItsColour) {
    double from[2], to[2];
    // The default palette: a grey first entry, white ones after it.
    ASSERT_TRUE(swatchPoint(session(), 0, from));
    ASSERT_TRUE(swatchPoint(session(), 10, to));
    const zq::Col4 source = currentUnit().paletteRGBA(0), target = currentUnit().paletteRGBA(10);
    ASSERT_FALSE(source.r == target.r && source.g == target.g && source.b == target.b);
    const int step = unitHistory.currentStep;
    session().drag(from, to, 4, false, true);
    session().frames(2);
    const zq::Col4 now = currentUnit().paletteRGBA(10);
    EXPECT_TRUE(now.r == source.r && now.g == source.g && now.b == source.b) << "the drop copied the colour";
    EXPECT_EQ(unitHistory.currentStep, step + 1);
    EXPECT_TRUE(checker().observe(I::Other)) << checker().failure();
}

TEST_F(RandomInteractionChecks, ASwatchDraggedWithCtrlTakesItsVoxelsAlong) {
    // The default cube has colour 0.
    double from[2], to[2];
    ASSERT_TRUE(swatchPoint(session(), 0, from));
    ASSERT_TRUE(swatchPoint(session(), 12, to));
    const Model& before = *currentUnit().currentLayer();
    const int inCube = before.index(before.size[0] / 2, before.size[1] / 2, before.size[2] / 2);
    ASSERT_EQ(before.color.data[inCube], 0);
    session().drag(from, to, 4, true, true);
    session().frames(2);
    EXPECT_EQ(currentUnit().currentLayer()->color.data[inCube], 12) << "the cube's voxels follow their colour";
    EXPECT_TRUE(checker().observe(I::Other)) << checker().failure();
    EXPECT_TRUE(session().finish()) << checker().rule() << ": " << checker().failure();
}

TEST(RandomInteractionFiles, AWrittenFileMustBeWholeInItsFormat) {
    std::string stl(84, '\0');
    stl[80] = 2;
    stl += std::string(100, 'x');
    struct Case {
        const char* name;
        std::string bytes, extension;
        bool whole;
    };
    const Case cases[] = {
        {"ply", "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n", ".ply", true},
        {"ply cut in its header", "ply\nformat ascii 1.0\nelement ver", ".ply", false},
        {"binary stl", stl, ".stl", true},
        {"binary stl a triangle short", stl.substr(0, stl.size() - 50), ".stl", false},
        {"text stl", "solid a\nendsolid a\n", ".stl", true},
        {"collada", "<?xml version=\"1.0\"?>\n<COLLADA>\n</COLLADA>\n", ".dae", true},
        {"collada cut", "<?xml version=\"1.0\"?>\n<COLLADA>\n<library_geometries>", ".dae", false},
        {"svg", "<?xml version=\"1.0\"?>\n<svg>\n</svg>\n", ".svg", true},
        {"svg cut", "<?xml version=\"1.0\"?>\n<svg>\n<path", ".svg", false},
        {"pmx", "PMX " + std::string(60, 'x'), ".pmx", true},
        {"png without its end", std::string("\x89PNG\r\n\x1a\n") + std::string(30, 'x'), ".png", false},
        {"empty", "", ".ply", false},
        {"another kind", "hello", ".txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RandomSession::wholeFileProblem(c.bytes, c.extension).empty(), c.whole) << c.name;
}

// Faults the random runs found, one seed each with the inputs that showed it:
// each sequence must now pass every check.
namespace {

struct Regression {
    uint64_t seed;
    int inputs;        // inputs of the sequence
    const char* keep;  // the inputs given ("" all), as ZEVRA_RANDOM_KEEP
    const char* rule;  // the rule it broke
    const char* fault;
    int generation = 1;  // of the sequences (RandomOptions)
    int64_t budget = 0;  // the document budget in bytes (0: the machine's)
};

const Regression kRegressions[] = {
    {10873, 30, "0,1,2", "mode switch",
     "a primitive preview (primitive tool, a drag on the model) is lost when the mode bar's \"stage\" is pressed: "
     "the stage's unit is copied before the tool puts the preview down"},
    {10388, 30, "0,2,3", "lost step",
     "draw tool: a right-button stroke released outside the view keeps its undo mark; the next stroke's release "
     "takes the document back to it and the step before is gone"},
    {30149, 20, "15,16,19", "silent edit",
     "draw tool: a stroke dragged out of the view and released over the side panel keeps its undo step open; the "
     "next stroke paints into that step"},
    {10117, 30, "8,17,18,19", "quiet input",
     "select tool: an arrow dragged and released over the side panel keeps following the pointer afterwards"},
    {10058, 30, "1,13,14,29", "stale preview",
     "primitive tool: Ctrl+S puts the preview into the layer but leaves it floating; dragging its arrow then "
     "shows it twice"},
    {10874, 30, "12,13,21,24,25,26", "preview drift",
     "a block added, undone, then a primitive preview placed and Ctrl+Y: the preview is not rebuilt over the "
     "redone layer, so Enter would drop the redone block"},
    {4274, 30, "", "silent edit",
     "block tool: a stroke whose press wrote nothing joins the previous stroke's undo step at its release"},
    {10263, 30, "", "crash",
     "Alt held while ImGui has the keyboard, then a key: ImGui's end-of-frame check of io.KeyMods against "
     "io.KeyCtrl/KeyShift/KeyAlt aborts the program (the window clears io.KeyCtrl and io.KeyShift only)"},
    {3016210, 20, "6,8,10,11", "lost step",
     "a press on the layer panel's \"+\" and Ctrl+Z in the same frame: the key undid the step before at once, "
     "then the press added a layer at the frame and the undone step was gone from redo"},
    {8002888, 20, "1,4,5,9,16,17,18", "saved equals shown",
     "Ctrl+S with a file path, and a right-drag begun before the \"save overwrite ?\" question opened: the "
     "stroke ended while it was open, and \"ok\" wrote the unit as it was at Ctrl+S, without the stroke"},
    {72330, 20, "", "stage edit",
     "the checker's own fault: a Ctrl+Z refused while a pop-up was open was taken to end the stage edit that "
     "steps merge into, so the next arrow drag on the same copy looked like an edit without a step",
     2},
    {72178, 20, "", "mode switch",
     "the checker's own fault: a Delete held across the switch to stage mode deleted the selection in unit mode "
     "first; the switch was compared with the unit as it was before the key, not as the key left it",
     2},
    {94713, 20, "", "saved equals shown",
     "the checker's own fault: typing prepared its field with tool keys while Ctrl was held, so the move tool's S "
     "saved the stage with the copy just put down, and the file was compared with the stage before the input",
     2},
    {948, 20, "1,10,12,13,15,16", "preview drift",
     "a primitive preview and a press on the option window's mirror \"Z\": the window is drawn after the tool's "
     "panel, so the preview kept its mirror image to the end of the frame (and Enter before the next frame put "
     "that image down)",
     2},
    // Under a budget of 1.6 MB.
    {9400006, 60, "0,2,6,7,12,13", "preview drift",
     "a block stroke past the budget refused while a primitive preview floats: the refusal restored the layer, "
     "and the preview was not rebuilt over it (128 voxels differ, and Enter writes them)",
     2, 1600000},
    {9400058, 60, "", "preview drift",
     "an edit past the budget refused while a primitive preview floats: the preview was not rebuilt over the "
     "layer the refusal restored (2021 voxels differ)",
     2, 1600000},
    {9400094, 60, "0,2,5,6,9,10", "lost step",
     "an undo, then an edit past the budget: the refusal undid the edit and dropped the redo step it had "
     "replaced",
     2, 1600000},
    {9400142, 60, "", "refused edit",
     "an undo, then an edit past the budget: the refusal undid the edit and dropped the redo step it had "
     "replaced",
     2, 1600000},
    {9700214, 60, "14,16,17,59", "lost step",
     "a colour picker's step left open when another tool's panel stopped drawing the palette: once the palette "
     "was drawn again, its take-back removed the step made in between",
     2, 1600000},
    // Third generation.
    {16, 40, "13,18", "other unit's history",
     "a layer added in unit mode, then the stage's unit cloned (the clone current): the mode bar opened the "
     "clone with the first unit's steps to undo",
     3},
    {9700053, 40, "3,6,7,8", "other unit's history",
     "another unit made current in the stage, then the mode bar: unit mode kept the steps of the unit edited "
     "before",
     3, 1600000},
    {9700056, 40, "0,3", "lost step",
     "a colour picker closed by a tool button kept its step open; the next tool button's frame took it back "
     "and with it the step made since",
     3, 1600000},
    {9700212, 40, "0-15", "lost work",
     "a colour picker held open across a tool key, a step made after it, then Ctrl+Z: the picker's step, taken "
     "back as the palette found it closed, dropped the undone step from redo",
     3, 1600000},
    {9500009, 30, "20,22,23,24", "lost work",
     "the checker's own fault: a block press's step taken back with the whole gesture when the budget refused "
     "what its release added was counted as work lost",
     3, 1600000},
    {9800040, 40, "", "history round trip",
     "the checker's own fault: a pasted block whose put-down the small budget refused still floated at the "
     "end, so the round trip's first Ctrl+Z dropped it instead of stepping back",
     3, 1600000},
    // Fourth generation.
    {7009, 20, "1", "stage edit",
     "the stage's \"+\" added a unit without a stage step: the next Ctrl+Z took back the step before it too",
     4},
    {7016, 20, "0", "stage edit",
     "the stage's \"import\" added the file's units without a stage step: the next Ctrl+Z took back the step "
     "before them too",
     4},
    {7083, 20, "1,6", "lost work",
     "a unit added in the stage, then \"file\", \"load\": the file replaced the changed document without a "
     "question",
     4},
};

class RandomInteractionRegression : public RandomInteractionTest,
                                    public ::testing::WithParamInterface<Regression> {};

}  // namespace

TEST_P(RandomInteractionRegression, Replays) {
    const Regression& c = GetParam();
    if (c.inputs == 0) GTEST_SKIP() << "no case";
    RandomOptions o;
    o.inputs = c.inputs;
    o.generation = c.generation;
    o.keep = parseList(c.keep);
    o.budget = c.budget;
    const RandomResult r = session().run(c.seed, o);
    EXPECT_TRUE(r.ok) << "seed " << c.seed << " (" << c.fault << "): " << r.rule << ": " << r.what << "\n  replay: "
                      << replayCommand(c.seed, c.inputs, c.generation, o.keep, c.budget);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInteractionRegression, ::testing::ValuesIn(kRegressions));
