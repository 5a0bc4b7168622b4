// FileDialog.h - the open-file and save-file dialogs.
//
// The dialogs are zenity's file chooser, run as a child process with an
// argument vector (no shell) while the calling frame waits; the chosen path
// comes back on zenity's standard output. One file is chosen at a time.
// Cancelling, closing the dialog, or a dialog that cannot be shown at all
// gives "no selection" (an empty optional).
//
//   if (auto path = saveFileDialog("save zvr", currentDirectory() + "/model.zvr", {"*.zvr"}, "zvr format"))
//       save(*path);
//
// Tests and scripted runs replace the answer without showing anything:
// setFileDialogHook() installs a function that answers every request, and the
// environment variable ZEVRA_DIALOG_ANSWER, when set, is the answer to every
// dialog (empty: cancelled). The hook comes first.
//
// The dialog takes the input focus while it is up, and when it goes the X
// server hands the focus back to no one unless a window manager does: the
// focus falls to the root window, and the editor, which draws, opens pop-ups
// and takes input only in focused frames, would show nothing of what follows
// the dialog (the message of a write that failed) and hear no input. So every
// dialog, however it was answered, ends with the function installed by
// setFileDialogReturnHook (the main window takes the focus back).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string defaultPath;            // a file, or a folder ending in '/'; may be empty
    std::vector<std::string> patterns;  // file name patterns such as "*.zvr"; may be empty
    std::string description;            // the name of the filter, such as "zvr format"
};

using FileDialogAnswer = std::optional<std::string>;
using FileDialogHook = std::function<FileDialogAnswer(const FileDialogRequest&)>;

FileDialogAnswer openFileDialog(const std::string& title, const std::string& defaultPath,
                                const std::vector<std::string>& patterns, const std::string& description);
FileDialogAnswer saveFileDialog(const std::string& title, const std::string& defaultPath,
                                const std::vector<std::string>& patterns, const std::string& description);
FileDialogAnswer showFileDialog(const FileDialogRequest& request);

// Installs the process-wide answering function; an empty one restores the
// real dialog.
void setFileDialogHook(FileDialogHook hook);

// Installs the function run after every dialog has been answered; an empty
// one runs nothing.
void setFileDialogReturnHook(std::function<void()> hook);

// The arguments given to zenity for a request, the program name first.
std::vector<std::string> zenityArguments(const FileDialogRequest& request);

// Runs the program named by args[0] (searched in PATH) with args and returns
// what it prints, less the final line break, when it exits with status 0; no
// selection when it exits otherwise, prints nothing, or cannot be started.
FileDialogAnswer runDialogProgram(const std::vector<std::string>& args);
