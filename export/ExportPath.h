// ExportPath.h - where an export goes: the save dialog every exporter opens
// before it builds anything, and the rule that completes the chosen name with
// the format's extension.
//
//   std::optional<std::string> path = askExportPath(kExportStl.dialog);
//   if (!path) return false;   // cancelled: nothing is built, written or printed
//
// The dialog itself is the shell's, handed in with setExportDialogShower: it
// starts at the process's current directory with the row's default file name
// ("<cwd>/model.stl") and one filter pattern. Until one is handed in, every
// dialog counts as cancelled. ensureExtension then appends "." and the
// extension unless the last "."-separated token of the name already is that
// word (byte for byte: "model.PLY" becomes "model.PLY.ply",
// "C:\data.old\model" becomes "C:\data.old\model.ply"). Paths are strings of
// any length: nothing is cut or refused for its length.
#pragma once

#include <optional>
#include <string>

// One save dialog: its title, the file name after the current directory, the
// filter pattern and its description, and the extension word it enforces.
struct ExportDialog {
    const char* title;
    const char* defaultName;  // "/model.ply": appended to the current directory
    const char* pattern;
    const char* description;
    const char* extension;
};

// Shows a save dialog and returns the path chosen, as chosen; nothing when
// the user cancelled or closed it.
using ExportDialogShower = std::optional<std::string> (*)(const ExportDialog& dialog);
// Hands in the dialog every export shows (null: none, every dialog cancelled).
void setExportDialogShower(ExportDialogShower shower);

// The dialog of the blueprint export.
const ExportDialog& blueprintDialog();

// Shows the save dialog of the row and returns the chosen path completed by
// ensureExtension; nothing when the user cancelled or closed the dialog.
std::optional<std::string> askExportPath(const ExportDialog& dialog);

// Completes path in place with "." and extensions unless its last token
// (split at ".") equals one of the words of extensions (split at blanks,
// commas, tabs and line breaks). Returns false, leaving path alone, when
// extensions is null.
bool ensureExtension(std::string& path, const char* extensions);
