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

// However many refusals come while its pop-up is open, one pop-up shows,
// saying what the last one needed.
TEST(BudgetGuardTest, OnePopUpForManyRefusals) {
    closePopups();
    const int64_t limit = int64_t(6) << 30;
    DocumentBudget::setLimit(limit);
    for (int i = 0; i < 3; ++i) BudgetGuard::refuse(limit + (int64_t(i + 1) << 20));
    EXPECT_EQ(openErrors("edit refused"), 1);
    bool lastShown = false;
    for (int i = 0; i < Popup::kCount; ++i)
        lastShown |= Popup::at(i)->body && Popup::at(i)->text == BudgetGuard::refusalText(limit + (3 << 20), limit);
    EXPECT_TRUE(lastShown);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(BudgetGuard::admitsSave(int64_t(7) << 30));
    EXPECT_EQ(openErrors("save refused"), 1);
    EXPECT_TRUE(BudgetGuard::admitsSave(int64_t(6) << 30));
    DocumentBudget::setLimit(0);
    closePopups();
}

// What is needed is rounded up and what is allowed down, in MB, or in KB or
// bytes below one MB or KB, so that a small budget never reads "0 MB".
TEST(BudgetGuardTest, Texts) {
    struct Row {
        int64_t needed, allowed;
        const char* sizes;
    };
    const Row rows[] = {
        {(int64_t(7) << 30) + 1, int64_t(6) << 30, "7169 MB; this machine allows 6144 MB"},
        {1700000, 1600000, "2 MB; this machine allows 1 MB"},
        {1048577, 1048576, "2 MB; this machine allows 1 MB"},
        {900000, 800000, "879 KB; this machine allows 781 KB"},
        {1000, 900, "1000 bytes; this machine allows 900 bytes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.needed);
        EXPECT_EQ(BudgetGuard::refusalText(r.needed, r.allowed), std::string("edit refused\nthe document would need ") + r.sizes);
        EXPECT_EQ(BudgetGuard::saveRefusalText(r.needed, r.allowed), std::string("save refused\nthe document needs ") + r.sizes);
    }
}

}  // namespace
