#include "app/BudgetGuard.h"

#include "app/Popup.h"
#include "document/DocumentBudget.h"

bool BudgetGuard::refuses(int currentStep, int newest, bool buttonHeld, const std::function<int64_t()>& bytes) {
    if (buttonHeld || (currentStep == seenStep && newest == seenNewest)) return false;
    seenStep = currentStep;
    seenNewest = newest;
    return currentStep == newest && bytes() > DocumentBudget::limit();
}

std::string BudgetGuard::refusalText(int64_t limit) {
    return "edit refused\nthe document would need more than " + std::to_string(limit >> 20) + " MB";
}

void BudgetGuard::showRefusal() {
    const std::string text = refusalText(DocumentBudget::limit());
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text.c_str(), nullptr, [] {}, nullptr);
}
