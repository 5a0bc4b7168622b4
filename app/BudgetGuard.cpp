#include "app/BudgetGuard.h"

#include "app/Popup.h"
#include "document/DocumentBudget.h"

bool BudgetGuard::refuses(int currentStep, int oldest, int newest, bool buttonHeld,
                          const std::function<int64_t()>& bytes, const std::function<int64_t()>& before) {
    if (buttonHeld || (currentStep == seenStep && newest == seenNewest)) return false;
    seen(currentStep, newest);
    if (currentStep != newest) return false;
    const int64_t now = bytes();
    if (now <= DocumentBudget::limit()) return false;
    return currentStep > oldest && now > before();
}

void BudgetGuard::seen(int currentStep, int newest) {
    seenStep = currentStep;
    seenNewest = newest;
}

std::string BudgetGuard::refusalText(int64_t limit) {
    return "edit refused\nthe document would need more than " + std::to_string(limit >> 20) + " MB";
}

void BudgetGuard::showRefusal() {
    const std::string text = refusalText(DocumentBudget::limit());
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text.c_str(), nullptr, [] {}, nullptr);
}
