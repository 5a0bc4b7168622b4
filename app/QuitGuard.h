// QuitGuard.h - nothing lost on quitting or loading.
//
// The document has unsaved changes when what a save would write differs from
// what was loaded, saved or made new last (DocumentMark), or while a block
// floats above the current layer, not yet put down (a save would write it).
// The document commands mark the document after every open, save and new,
// and the main window once it has started.
//
// Closing the window (its close button, the window manager, a terminal's
// Ctrl+C) with unsaved changes asks "quit without saving ?" in the message
// pop-up first: "ok" quits, "cancel" keeps the editor as it was. Asking again
// while the question is open adds no second one.
//
// "load" asks the same way before a file replaces a changed document: "load
// without saving ?", whose "ok" goes on to the file and whose "cancel"
// keeps the document; an unchanged document is replaced without a question.
//
// A process ended from outside (SIGTERM from a session manager or a
// shutdown, SIGHUP when its terminal goes, a second Ctrl+C while the
// question waits) cannot wait for an answer and ends at once: the editor
// writes only what the user saves or exports.
#pragma once

#include <functional>

// Takes the current document as the saved one; forgets an "ok" to quitting.
void markDocumentSaved();
// The same after a save: the stage as it was written, which in unit mode
// holds the edited unit only when the caller put it there first.
void markStageSaved();
// Whether the document changed since it was last marked.
bool documentChanged();

// Whether the quit question is open (or requested).
bool quitQuestionOpen();
// Opens the quit question; its "ok" runs quit.
void askToQuit(void (*quit)());
// Set by the question's "ok" (the window may close), until the document is
// marked again.
bool quitConfirmed();

// Runs `load` at once on an unchanged document; on a changed one opens the
// load question, whose "ok" runs it.
void askToLoad(std::function<void()> load);
