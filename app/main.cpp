// Entry point: the whole command line, joined with single blanks, is the
// project path when its last "."-token is "zvr"; then the one window runs.
#include <csignal>
#include <string>

#include "app/EditorTools.h"
#include "app/MainWindow.h"

namespace {

// A terminal's Ctrl+C closes the window as its close button does (asking
// first when there are unsaved changes). SIGTERM and SIGHUP end the program
// at once: a session manager or a shutdown cannot wait for an answer.
void onCloseSignal(int) { zq::BaseWindow::requestClose(); }
void onQuitSignal(int) { zq::BaseWindow::requestQuit(); }

// Installs a handler unless the signal is ignored (nohup, a background job).
void handle(int signal, void (*handler)(int)) {
    if (std::signal(signal, handler) == SIG_IGN) std::signal(signal, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    handle(SIGINT, onCloseSignal);
    handle(SIGTERM, onQuitSignal);
    handle(SIGHUP, onQuitSignal);
    registerEditorTools();
    // The window names the file only once it has loaded (UnitMain::init).
    MainWindow::setStartupPath(commandLine);
    const std::string title = makeWindowTitle();
    MainWindow::instance().run(title.c_str(), 1150, 760);
    shutdownEditorTools();
    return 0;
}
