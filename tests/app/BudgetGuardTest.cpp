#include "app/BudgetGuard.h"

#include <gtest/gtest.h>

#include "app/Popup.h"
#include "document/DocumentBudget.h"

namespace {

// Steps of a ring as (current, oldest, newest, held, bytes of the step, bytes
// of the step before it) and whether each is refused.
TEST(BudgetGuardTest, OnlyNewStepsThatRaiseTheEstimatePastTheBudgetAreRefused) {
    DocumentBudget::setLimit(1000);
    struct Case {
        const char* what;
        int current, oldest, newest;
        bool held;
        int64_t bytes, before;
        bool refused, measured;
    } cases[] = {
        {"a document within the budget", 0, 0, 0, false, 1000, 0, false, true},
        {"the same step again", 0, 0, 0, false, 5000, 0, false, false},
        {"a new step while a button holds its gesture", 1, 0, 1, true, 5000, 1000, false, false},
        {"the same step once the button is let go", 1, 0, 1, false, 5000, 1000, true, true},
        {"undone", 0, 0, 1, false, 5000, 1000, false, false},
        {"a new step at the same count after an undo", 1, 0, 1, false, 1001, 1000, true, true},
        {"a step within the budget", 1, 0, 1, false, 999, 1000, false, false},
        {"an edit that lowers an estimate over the budget", 2, 0, 2, false, 3000, 5000, false, true},
        {"an edit that keeps it", 3, 0, 3, false, 3000, 3000, false, true},
        {"an edit that raises it by a byte", 4, 0, 4, false, 3001, 3000, true, true},
        {"a step with none before it", 6, 6, 6, false, 9000, 0, false, true},
    };
    BudgetGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool measured = false;
        const bool refused = guard.refuses(
            c.current, c.oldest, c.newest, c.held,
            [&] {
                measured = true;
                return c.bytes;
            },
            [&] { return c.before; });
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(measured, c.measured);
    }
    DocumentBudget::setLimit(0);
    EXPECT_EQ(BudgetGuard::refusalText(int64_t(6) << 30), "edit refused\nthe document would need more than 6144 MB");
}

// A ring whose steps are their estimates: with the document over the budget,
// an erase passes, a growing edit is undone, and the steps before it stay.
TEST(BudgetGuardTest, ARefusedStepUndoesItselfAndNothingBefore) {
    History<int> ring;
    ring.reset(12);
    ring.slots.data[0] = 4096;
    BudgetGuard guard;
    const auto check = [&] {
        return guard.refuseNewest<int>(
            ring, false, [](const int& bytes) { return int64_t(bytes); }, [&] { ring.step(-1); });
    };
    const auto edit = [&](int bytes) {
        ring.push();
        *ring.current() = bytes;
    };
    DocumentBudget::setLimit(8000);
    EXPECT_FALSE(check());
    edit(6912);
    EXPECT_FALSE(check());
    DocumentBudget::setLimit(5000);  // the document is now over the budget
    edit(6000);
    EXPECT_FALSE(check()) << "an erase";
    edit(7000);
    EXPECT_TRUE(check());
    EXPECT_EQ(ring.currentStep, 2);
    EXPECT_EQ(ring.newest, 2) << "nothing to redo";
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(check()) << "the step gone back to stays";
    EXPECT_EQ(ring.currentStep, 2);
    EXPECT_EQ(*ring.current(), 6000);
    DocumentBudget::setLimit(0);
    for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
}

}  // namespace
