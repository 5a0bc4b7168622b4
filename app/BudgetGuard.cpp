/*
 * Ties both undo rings to the memory estimate through callbacks and turns a refusal into an error
 * pop-up. Each attach fills a ring's four budget hooks; a refused step comes back through refuse,
 * which counts it and passes a two-line text to showOnce. A save asks admitsSave instead, which
 * shows its own text and leaves the counter alone.
 */
#include "app/BudgetGuard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Popup.h"
#include "document/DocumentBudget.h"
#include "zq/BlockAllocator.h"

namespace {

int refusalCount = 0;

// Opens the "error" pop-up with `text` unless one with the same first line
// is open or about to open; that one then shows `text`, so that however many
// refusals come there is one pop-up, saying what the last one needed.
void showOnce(const std::string& text) {
    // The first line is the key: "edit refused" and "save refused" differ, so each kind keeps its
    // own pop-up.
    const std::string firstLine = text.substr(0, text.find('\n'));
    for (int i = 0; i < Popup::kCount; ++i) {
        Popup* p = Popup::at(i);
        if (!p->body || !p->id || std::strcmp(p->id, "error") != 0) continue;
        const std::string shown = p->text;
        if (shown.substr(0, shown.find('\n')) != firstLine) continue;
        std::snprintf(p->text, sizeof p->text, "%s", text.c_str());
        return;
    }
    // Without a free pop-up nothing is shown, yet refuse has already counted the refusal.
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text.c_str(), nullptr, [] {}, nullptr);
}

}  // namespace

void BudgetGuard::attach(UnitHistory& ring, const StageHistory& stageRing, std::function<void()> restored) {
    // The stage ring is held by reference and its current slot looked up at each call, so the
    // estimate follows the stage; that ring must outlive this hook.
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

void BudgetGuard::refuse(int64_t needed) {
    ++refusalCount;
    showOnce(refusalText(needed, DocumentBudget::limit()));
}

bool BudgetGuard::admitsSave(int64_t needed) {
    const int64_t allowed = DocumentBudget::limit();
    if (needed <= allowed) return true;
    showOnce(saveRefusalText(needed, allowed));
    return false;
}

std::string BudgetGuard::refusalText(int64_t needed, int64_t allowed) {
    return "edit refused\nthe document would need " + sizeText(needed, true) + "; this machine allows " +
           sizeText(allowed, false);
}

std::string BudgetGuard::saveRefusalText(int64_t needed, int64_t allowed) {
    return "save refused\nthe document needs " + sizeText(needed, true) + "; this machine allows " +
           sizeText(allowed, false);
}

std::string BudgetGuard::sizeText(int64_t bytes, bool roundUp) {
    bytes = std::max<int64_t>(bytes, 0);
    const struct {
        int shift;
        const char* unit;
    } units[] = {{20, " MB"}, {10, " KB"}};
    for (const auto& u : units) {
        if (bytes < (int64_t(1) << u.shift)) continue;
        // 1572864 bytes (1.5 MB) read as 2 MB when needed and 1 MB when allowed. The unit is
        // chosen before rounding, so 1048575 bytes needed read as 1024 KB.
        const int64_t whole = roundUp ? (bytes + (int64_t(1) << u.shift) - 1) >> u.shift : bytes >> u.shift;
        return std::to_string(whole) + u.unit;
    }
    return std::to_string(bytes) + " bytes";
}

void BudgetGuard::giveBackMemory() { zq::BlockAllocator::trimHeap(); }
