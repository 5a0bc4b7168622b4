/*
 * Appends another file's units to the stage inside one undo step, which is kept on success and
 * taken back before the error is shown; the dialog only supplies the path.
 */
#include "app/ProjectImport.h"

#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/LoadMessage.h"
#include "app/SystemInfo.h"
#include "document/HistoryStep.h"
#include "document/ProjectFile.h"
#include "document/RenderWorker.h"

bool importFile(const std::string& path) {
    RenderWorker::stopRendering();
    LoadError why = LoadError::None;
    DocumentBudget::Shortfall shortfall;
    StageStep step(stageHistory);
    if (importUnits(path, step.stage(), &why, &shortfall)) return step.keep();
    step.takeBack();
    showLoadError(path, why, shortfall);
    return false;
}

bool importDialog() {
    std::string dir = currentDirectory();
    // The dialog gets a directory ending in a slash; an empty one becomes "/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    const FileDialogAnswer path = openFileDialog("import zvr", dir, {"*.zvr"}, "zvr format");
    if (!path) return false;
    return importFile(*path);
}
