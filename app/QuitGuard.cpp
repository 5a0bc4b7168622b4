#include "app/QuitGuard.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/CtrlData.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Popup.h"
#include "app/SystemInfo.h"
#include "app/ToolRegistry.h"
#include "document/DocumentMark.h"
#include "document/ProjectFile.h"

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

std::string recoveryPath(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path dir = path.empty() ? fs::path(currentDirectory()) : fs::path(path).parent_path();
    if (dir.empty()) dir = ".";
    const std::string stem = path.empty() ? std::string("model") : fs::path(path).stem().string();
    for (int k = 1; k < 1000; ++k) {
        const fs::path candidate =
            dir / (stem + (k == 1 ? std::string(".recovered.zvr") : ".recovered-" + std::to_string(k) + ".zvr"));
        std::error_code error;  // set also for a name that is free
        if (fs::symlink_status(candidate, error).type() == fs::file_type::not_found) return candidate.string();
    }
    return "";
}

std::string saveRecoveryCopy() {
    if (!documentChanged()) return "";
    Stage& stage = *stageHistory.current();
    if (const Unit* edited = editedUnit()) {
        Unit& staged = **stage.currentUnit();
        if (&staged != edited) staged.copyFrom(*edited, false);
        if (floatingLayer) staged.replaceModel((signed char)staged.layerIndex, floatingLayer);
    }
    const std::string path = recoveryPath(filePath);
    if (path.empty()) return "";
    const char* saved = ::saveDocument(path.c_str(), stage);
    return saved ? std::string(saved) : std::string();
}
