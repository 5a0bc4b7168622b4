// ScriptedDialog.h - answers every file dialog of the program for the life
// of the object and keeps the requests it was asked. The exports' save
// dialog is the editor's (installExportDialog), so it is answered too.
#pragma once

#include <vector>

#include "app/FileDialog.h"

namespace support {

class ScriptedDialog {
public:
    FileDialogAnswer answer;                 // given to every request; empty: cancelled
    std::vector<FileDialogRequest> requests;

    ScriptedDialog();
    ~ScriptedDialog();
    ScriptedDialog(const ScriptedDialog&) = delete;
    ScriptedDialog& operator=(const ScriptedDialog&) = delete;
};

}  // namespace support
