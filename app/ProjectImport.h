// ProjectImport.h - adding the units of another file to the open document.
//
// importFile stops background rendering (RenderWorker.h), then appends the
// units of a project or VOX file to the stage in a stage undo step of their
// own (importUnits, ProjectFile.h): Ctrl+Z takes them back, and nothing
// before them. On failure the "error" pop-up says "load error" and why
// (LoadMessage.h), and the document and its steps are unchanged.
// importDialog asks for the file first ("import zvr", one "*.zvr" file).
//
// It lives with the shell because it changes the editing state and opens the
// shell's pop-ups and dialogs.
#pragma once

#include <string>

bool importFile(const std::string& path);
// False when the dialog is cancelled, else the result of importFile.
bool importDialog();
