/*
 * Records each file dialog request and returns the answer held at that moment, until the
 * destructor removes the hook.
 */
#include "support/ScriptedDialog.h"

#include "export/ExportWindow.h"

namespace support {

ScriptedDialog::ScriptedDialog() {
    installExportDialog();
    setFileDialogHook([this](const FileDialogRequest& r) {
        requests.push_back(r);
        return answer;
    });
}

ScriptedDialog::~ScriptedDialog() { setFileDialogHook(nullptr); }

}  // namespace support
