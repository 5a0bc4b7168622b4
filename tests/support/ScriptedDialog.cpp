#include "support/ScriptedDialog.h"

namespace support {

ScriptedDialog::ScriptedDialog() {
    setFileDialogHook([this](const FileDialogRequest& r) {
        requests.push_back(r);
        return answer;
    });
}

ScriptedDialog::~ScriptedDialog() { setFileDialogHook(nullptr); }

}  // namespace support
