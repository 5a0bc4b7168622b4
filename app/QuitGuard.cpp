#include "app/QuitGuard.h"

#include <cstring>

#include "app/CtrlData.h"
#include "app/EditState.h"
#include "app/WindowState.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "document/DocumentMark.h"

namespace {

constexpr const char* kQuestion = "quit without saving ?";

DocumentMark savedMark;
bool confirmed = false;

// The unit unit mode edits in place of the stage's current unit; none in stage mode.
const Unit* editedUnit() {
    return CtrlData::currentController == controllerOfMode(0) ? &currentUnit() : nullptr;
}

}  // namespace

void markDocumentSaved() {
    savedMark = DocumentMark::of(*stageHistory.current(), editedUnit());
    confirmed = false;
}

void markStageSaved() {
    savedMark = DocumentMark::of(*stageHistory.current(), nullptr);
    confirmed = false;
}

bool documentChanged() {
    return floatingLayer || !(DocumentMark::of(*stageHistory.current(), editedUnit()) == savedMark);
}

bool quitQuestionOpen() {
    for (int i = 0; i < 10; ++i) {
        const Popup* p = Popup::at(i);
        if (p->body && std::strcmp(p->text, kQuestion) == 0) return true;
    }
    return false;
}

void askToQuit(void (*quit)()) {
    if (quitQuestionOpen()) return;
    Popup* p = Popup::alloc();
    if (!p) return;
    Popup::openMessage(
        p, "##message", kQuestion, nullptr,
        [quit] {
            confirmed = true;
            quit();
        },
        [] {});
}

bool quitConfirmed() { return confirmed; }
