// Stage mode's previous-frame record: what each change of the stage document
// reports, and that a reset makes the next comparison report a change.
#include <gtest/gtest.h>

#include <functional>

#include "app/CoreData.h"
#include "app/StageSnapshot.h"
#include "document/Stage.h"

TEST(StageSnapshotTest, EachChangeOfTheStageReportsItsBitOnce) {
    Stage stage;
    // Added to the unit a new stage already has, so that index 1 is valid in the cases below.
    stage.addUnit(-1);
    stage.unitIndex = 0;
    StageSnapshot s;
    int step = 0;
    EXPECT_EQ(s.update(stage, step), CoreData::ChangeHistory | CoreData::ChangeLayer | CoreData::ChangePalette |
                                         CoreData::ChangeOptions)
        << "a fresh record differs from any stage";
    // The call above also stored what it compared, so an unchanged stage now reports nothing.
    EXPECT_EQ(s.update(stage, step), 0);

    struct Case {
        const char* what;
        std::function<void()> change;
        int bits;
    };
    // The order matters, because the changes pile up on one stage: the second case makes unit 1
    // current, and the later ones edit that unit. Its palette still equals unit 0's at the switch,
    // so only the layer bit is due.
    const Case cases[] = {
        {"an undo step", [&] { step = 4; }, CoreData::ChangeHistory},
        {"another unit with the same palette", [&] { stage.unitIndex = 1; }, CoreData::ChangeLayer},
        {"a palette colour", [&] { stage.units.data[1]->palette.data[3].g = 0.25f; }, CoreData::ChangePalette},
        {"the grid flag", [&] { stage.units.data[1]->grid = true; }, CoreData::ChangeOptions},
        {"the edge flag", [&] { stage.units.data[1]->edge = false; }, CoreData::ChangeOptions},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(s.update(stage, step), c.bits) << c.what;
        EXPECT_EQ(s.update(stage, step), 0) << c.what << ", the frame after";
    }
    s.reset();
    EXPECT_NE(s.update(stage, step) & CoreData::ChangeHistory, 0);
}
