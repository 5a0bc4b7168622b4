// Entry point: the whole command line, joined with single blanks, is the
// project path when its last "."-token is "zvr"; then the one window runs.
#include <csignal>
#include <string>

#include "app/EditorTools.h"
#include "app/MainWindow.h"

namespace {

// SIGINT and SIGTERM close the window as the close button does.
void onQuitSignal(int) { zq::BaseWindow::requestQuit(); }

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    registerEditorTools();
    // The window names the file only once it has loaded (UnitMain::init).
    MainWindow::setStartupPath(commandLine);
    const std::string title = makeWindowTitle();
    MainWindow::instance().run(title.c_str(), 1150, 760);
    shutdownEditorTools();
    return 0;
}
