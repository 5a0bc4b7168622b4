#include "app/ProjectImport.h"

#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/Popup.h"
#include "app/SystemInfo.h"
#include "document/ProjectFile.h"
#include "document/RenderWorker.h"

bool importFile(const std::string& path) {
    RenderWorker::stopRendering();
    if (importUnits(path, *stageHistory.current())) return true;
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", "load error", nullptr, [] {}, nullptr);
    return false;
}

bool importDialog() {
    std::string dir = currentDirectory();
    if (dir.empty() || dir.back() != '/') dir += '/';
    const FileDialogAnswer path = openFileDialog("import zvr", dir, {"*.zvr"}, "zvr format");
    if (!path) return false;
    return importFile(*path);
}
