#include "app/BudgetGuard.h"

#include <gtest/gtest.h>

#include "document/DocumentBudget.h"

namespace {

// Steps of a ring as (current, newest, held, bytes) and whether each is refused.
TEST(BudgetGuardTest, OnlyNewStepsWithoutAHeldButtonAreCheckedOnce) {
    DocumentBudget::setLimit(1000);
    struct Case {
        const char* what;
        int current, newest;
        bool held;
        int64_t bytes;
        bool refused, measured;
    } cases[] = {
        {"a document within the budget", 0, 0, false, 1000, false, true},
        {"the same step again", 0, 0, false, 5000, false, false},
        {"a new step while a button holds its gesture", 1, 1, true, 5000, false, false},
        {"the same step once the button is let go", 1, 1, false, 5000, true, true},
        {"undone", 0, 1, false, 5000, false, false},
        {"a new step at the same count after an undo", 1, 1, false, 1001, true, true},
        {"a step within the budget", 1, 1, false, 999, false, false},
    };
    BudgetGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool measured = false;
        const bool refused = guard.refuses(c.current, c.newest, c.held, [&] {
            measured = true;
            return c.bytes;
        });
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(measured, c.measured);
    }
    DocumentBudget::setLimit(0);
    EXPECT_EQ(BudgetGuard::refusalText(int64_t(6) << 30), "edit refused\nthe document would need more than 6144 MB");
}

}  // namespace
