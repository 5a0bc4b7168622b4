/*
 * Compares a mark of the current document with the one stored at the last save or open, and asks
 * before unsaved work is dropped. The questions are message pop-ups, so their answers arrive later
 * through callbacks, not as return values. Marking the document also withdraws an earlier "ok" to
 * quitting.
 */
#include "app/QuitGuard.h"

#include <cstring>
#include <utility>

#include "app/CoreData.h"
#include "app/CtrlData.h"
#include "app/EditState.h"
#include "app/WindowState.h"
#include "app/Popup.h"
#include "app/ToolRegistry.h"
#include "document/DocumentMark.h"

namespace {

constexpr const char* kQuestion = "quit without saving ?";
constexpr const char* kLoadQuestion = "load without saving ?";

// The document as last saved or opened, and whether the quit question was
// answered "ok".
struct Guard {
    DocumentMark savedMark;
    bool confirmed = false;
};
Guard guard;

// The unit unit mode edits in place of the stage's current unit; none in stage mode.
const Unit* editedUnit() { return CoreData::shell.currentController == controllerOfMode(0) ? &currentUnit() : nullptr; }

}  // namespace

void markDocumentSaved() {
    guard.savedMark = DocumentMark::of(*stageHistory.current(), editedUnit());
    guard.confirmed = false;
}

void markStageSaved() {
    guard.savedMark = DocumentMark::of(*stageHistory.current(), nullptr);
    guard.confirmed = false;
}

bool documentChanged() {
    return floatingLayer || !(DocumentMark::of(*stageHistory.current(), editedUnit()) == guard.savedMark);
}

bool quitQuestionOpen() {
    for (int i = 0; i < 10; ++i) {
        const Popup* p = Popup::at(i);
        // A freed record keeps its old text, so the body has to be tested as well.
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
            // Set before quit runs, so quitConfirmed is already true inside it.
            guard.confirmed = true;
            quit();
        },
        [] {});
}

bool quitConfirmed() { return guard.confirmed; }

void askToLoad(std::function<void()> load) {
    if (!documentChanged()) {
        load();
        return;
    }
    // With no free record, load is dropped instead of run unasked. The empty lambda is still a
    // callable, which is what makes the cancel button appear.
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "##message", kLoadQuestion, nullptr, std::move(load), [] {});
}
