// The mark that tells whether a document changed since it was saved: every
// edit a project file would keep changes it, what files do not hold does
// not, and an edit undone back to the saved step is no change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "document/DocumentMark.h"
#include "document/History.h"
#include "document/HistoryStep.h"
#include "support/SampleStage.h"

namespace {

// The reference leads to the stage's own unit, so an edit through it changes the stage; `i` must
// be a place the sample has, and the cases below use 0 to 2.
Unit& unitAt(Stage& s, int i) { return **s.units.at(i); }

}  // namespace

TEST(DocumentMarkTest, EditsAFileKeepsChangeTheMarkOthersDoNot) {
    // Each edit runs on a stage of its own, so a case may leave it changed. The colour change
    // below a byte adds 1e-4, about 0.026 of a 1/255 step, while the palette case that must count
    // sets a whole new value.
    const struct {
        const char* what;
        bool changes;
        std::function<void(Stage&)> edit;
    } cases[] = {
        {"a unit renamed", true, [](Stage& s) { unitAt(s, 0).name += "x"; }},
        {"a palette colour", true, [](Stage& s) { unitAt(s, 0).palette.data[3].g = 0.25f; }},
        {"the edge flag", true, [](Stage& s) { unitAt(s, 1).edge = !unitAt(s, 1).edge; }},
        {"a layer hidden", true, [](Stage& s) { unitAt(s, 1).setLayerVisible(2, false); }},
        {"a layer renamed", true, [](Stage& s) { (*unitAt(s, 0).layers.at(1))->name = "renamed"; }},
        {"voxels written into a copy of a layer", true,
         [](Stage& s) { (*unitAt(s, 0).detachLayer(0))->state.data[0] = 127; }},
        {"a layer added", true, [](Stage& s) { unitAt(s, 2).addLayer(-1); }},
        {"a bone moved", true, [](Stage& s) { unitAt(s, 0).skeleton.bones().data[1]->vec.y += 1; }},
        {"a bone's angle limit", true,
         [](Stage& s) {
             // The list is const but holds pointers, so the write below still reaches the unit's
             // bone.
             const zq::Mem1<Bone*> bones = unitAt(s, 0).skeleton.bones();
             for (int i = 0; i < bones.count(); ++i)
                 if (bones.data[i]->ik.count() > 0) {
                     bones.data[i]->ik.data[0].max.x -= 5;
                     return;
                 }
             // Reached only when no bone has a limit. FAIL leaves just this lambda, so the marks
             // are still compared afterwards.
             FAIL() << "the sample has angle limits";
         }},
        {"a layout moved", true, [](Stage& s) { s.layouts.data[0].transform.pos.x += 4; }},
        {"a layout turned", true, [](Stage& s) { s.layouts.data[1].transform.rot.y += 90; }},
        {"a layout added", true, [](Stage& s) { s.insertLayout(-1); }},
        {"a unit added", true, [](Stage& s) { s.addUnit(-1); }},
        {"units reordered", true, [](Stage& s) { s.moveUnit(0, 2); }},
        {"another layer made current", false, [](Stage& s) { unitAt(s, 0).layerIndex = 2; }},
        {"another colour chosen", false, [](Stage& s) { unitAt(s, 0).colorIndex = 7; }},
        {"a colour change below a byte", false, [](Stage& s) { unitAt(s, 0).palette.data[0].r += 1e-4f; }},
        {"another unit and layout selected", false,
         [](Stage& s) {
             s.unitIndex = 2;
             s.layoutIndex = 1;
         }},
        {"a layer's placement", false, [](Stage& s) { (*unitAt(s, 0).layers.at(0))->transform.pos.x = 9; }},
        {"the colour mix", false, [](Stage& s) { unitAt(s, 0).colorMix.mode = 0; }},
        {"a reference picture", false,
         [](Stage& s) {
             unitAt(s, 0).refImage.pixels = std::make_shared<zq::Mem2<zq::Col4>>(4, 4);
             unitAt(s, 0).refImage.offset[0] = 30;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s = support::makeSampleStage();
        const DocumentMark saved = DocumentMark::of(s, nullptr);
        // Two marks of the untouched stage must agree, or a difference after the edit would prove
        // nothing.
        EXPECT_TRUE(DocumentMark::of(s, nullptr) == saved);
        c.edit(s);
        EXPECT_EQ(!(DocumentMark::of(s, nullptr) == saved), c.changes);
    }
}

TEST(DocumentMarkTest, UndoBackToTheSavedStepIsNoChange) {
    Stage s = support::makeSampleStage();
    UnitHistory ring;
    resetUnitHistory(ring);
    (*ring.current())->copyFrom(**s.currentUnit(), false);  // unit mode edits a copy
    // The ring's current unit is looked up at each call, so the same lambda follows the ring
    // through edits, undo and redo.
    auto mark = [&] { return DocumentMark::of(s, ring.current()->get()); };
    const DocumentMark saved = mark();
    EXPECT_TRUE(saved == DocumentMark::of(s, nullptr)) << "the copy holds what the stage's unit holds";

    // Detaching the layer first keeps the write out of the step before, which undo has to bring
    // back unchanged.
    auto edit = [&](signed char value) {
        UnitStep step(ring);
        (*step.unit().detachLayer(0))->state.data[5] = value;
        step.keep();
    };
    // Read at index 5, where `edit` writes, and before the first edit, so that the last edit can
    // put the saved value back.
    const signed char before = (*(*ring.current())->layers.at(0))->state.data[5];
    edit(127);
    EXPECT_FALSE(mark() == saved);
    ring.step(-1);
    EXPECT_TRUE(mark() == saved) << "undone back to the saved step";
    ring.step(1);
    EXPECT_FALSE(mark() == saved) << "redone";
    ring.step(-1);
    // The ring stands at the saved step again, so this edit takes the place of the undone one. Its
    // voxels equal the saved ones, yet the mark must differ: comparing voxel values alone would
    // not pass here.
    edit(before);  // the same voxels again, in a new step
    EXPECT_FALSE(mark() == saved) << "a new edit is a change, whatever it wrote";
}
