#include "app/BudgetGuard.h"

#include <cstring>

#include "app/Popup.h"
#include "document/DocumentBudget.h"
#include "zq/BlockAllocator.h"

namespace {

int refusalCount = 0;

std::string megabytes(int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// Opens the "error" pop-up with `text` unless one with the same text is
// open or about to open.
void showOnce(const std::string& text) {
    std::string shown = text.substr(0, sizeof(Popup::text) - 1);
    for (int i = 0; i < Popup::kCount; ++i) {
        const Popup* p = Popup::at(i);
        if (p->body && p->id && std::strcmp(p->id, "error") == 0 && shown == p->text) return;
    }
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text.c_str(), nullptr, [] {}, nullptr);
}

}  // namespace

void BudgetGuard::attach(UnitHistory& ring, const StageHistory& stageRing, std::function<void()> restored) {
    ring.budget.bytesOf = [&stageRing](const std::shared_ptr<Unit>& u) {
        return DocumentBudget::editedBytes(stageRing.slots.data[stageRing.currentStep % stageRing.capacity], u.get());
    };
    ring.budget.restored = std::move(restored);
    ring.budget.refused = refuse;
    ring.budget.released = giveBackMemory;
}

void BudgetGuard::attach(StageHistory& ring, std::function<void()> restored) {
    ring.budget.bytesOf = [](const Stage& s) { return DocumentBudget::stageBytes(s); };
    ring.budget.restored = std::move(restored);
    ring.budget.refused = refuse;
    ring.budget.released = giveBackMemory;
}

int BudgetGuard::refusals() { return refusalCount; }

void BudgetGuard::refuse() {
    ++refusalCount;
    showOnce(refusalText(DocumentBudget::limit()));
}

bool BudgetGuard::admitsSave(int64_t needed) {
    const int64_t allowed = DocumentBudget::limit();
    if (needed <= allowed) return true;
    showOnce(saveRefusalText(needed, allowed));
    return false;
}

std::string BudgetGuard::refusalText(int64_t limit) {
    return "edit refused\nthe document would need more than " + std::to_string(limit >> 20) + " MB";
}

std::string BudgetGuard::saveRefusalText(int64_t needed, int64_t allowed) {
    return "save refused\nthe document needs " + megabytes(needed) + "; this machine allows " +
           std::to_string(allowed >> 20) + " MB";
}

void BudgetGuard::giveBackMemory() { zq::BlockAllocator::trimHeap(); }
