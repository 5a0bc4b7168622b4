// EditorTools.h - the editor's tool and controller objects. They are single
// static objects that live for the whole run; registerEditorTools puts them
// into the shell's registries, which know them only as interfaces.
#pragma once

// Fills the unit and stage tool registries and both controller slots, and
// hands the save dialog to the exports.
void registerEditorTools();
// Program end: stops background rendering and joins the pass thread before
// the document and the tools it reads are destroyed.
void shutdownEditorTools();
