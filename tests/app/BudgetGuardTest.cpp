#include "app/BudgetGuard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/Popup.h"
#include "document/DocumentBudget.h"
#include "document/HistoryStep.h"

namespace {

int openErrors(const char* firstLine) {
    int n = 0;
    for (int i = 0; i < Popup::kCount; ++i) {
        const Popup* p = Popup::at(i);
        if (p->body && p->id && std::strcmp(p->id, "error") == 0 && std::strncmp(p->text, firstLine, std::strlen(firstLine)) == 0)
            ++n;
    }
    return n;
}

void closePopups() {
    for (int i = 0; i < Popup::kCount; ++i) Popup::at(i)->reset();
}

// The unit ring is held to the stage's estimate with the edited unit in
// place of the one it copies: a step over the budget goes, the step before
// stays, and an erase passes while the document is over the budget.
TEST(BudgetGuardTest, TheUnitRingIsHeldToTheStageWithTheEditedUnit) {
    StageHistory stageRing;
    stageRing.reset(12);
    UnitHistory ring;
    resetUnitHistory(ring);
    int refreshed = 0;
    BudgetGuard::attach(ring, stageRing, [&] { ++refreshed; });
    const int64_t start = DocumentBudget::editedBytes(*stageRing.current(), ring.current()->get());
    const auto grow = [&](int size) {
        return editStep(ring, StepEdits::currentLayer, [&](UnitStep& step) {
            const int s[3] = {size, size, size};
            step.layer().clear(s);
            return true;
        });
    };
    DocumentBudget::setLimit(start + 3 * 64 * 64 * 64);
    EXPECT_TRUE(grow(56));
    const int refusals = BudgetGuard::refusals();
    EXPECT_FALSE(grow(96));
    EXPECT_EQ(BudgetGuard::refusals(), refusals + 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(ring.currentStep, 1);
    EXPECT_EQ((*ring.current())->currentLayer()->size[0], 56) << "the step before stays";
    DocumentBudget::setLimit(start);  // the document is now over the budget
    EXPECT_TRUE(grow(40)) << "an erase";
    DocumentBudget::setLimit(0);
    closePopups();
}

// However many refusals come while its pop-up is open, one pop-up shows.
TEST(BudgetGuardTest, OnePopUpForManyRefusals) {
    closePopups();
    DocumentBudget::setLimit(int64_t(6) << 30);
    for (int i = 0; i < 3; ++i) BudgetGuard::refuse();
    EXPECT_EQ(openErrors("edit refused"), 1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(BudgetGuard::admitsSave(int64_t(7) << 30));
    EXPECT_EQ(openErrors("save refused"), 1);
    EXPECT_TRUE(BudgetGuard::admitsSave(int64_t(6) << 30));
    DocumentBudget::setLimit(0);
    closePopups();
}

TEST(BudgetGuardTest, Texts) {
    EXPECT_EQ(BudgetGuard::refusalText(int64_t(6) << 30), "edit refused\nthe document would need more than 6144 MB");
    EXPECT_EQ(BudgetGuard::saveRefusalText((int64_t(7) << 30) + 1, int64_t(6) << 30),
              "save refused\nthe document needs 7169 MB; this machine allows 6144 MB");
}

}  // namespace
