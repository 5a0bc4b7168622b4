// EditorWindow.h - opens the editor's main window for a benchmark program,
// once however many benchmarks ask: the tools registered, no file, the
// window at 1150 x 760 as a user's first start shows it, its resources made
// and the input focus taken. Returns nullptr when there is no display.
#pragma once

#include "WindowFocus.h"
#include "app/EditorTools.h"
#include "app/MainWindow.h"

namespace bench {

inline MainWindow* openEditorWindow(const char* title) {
    static MainWindow* const window = [title]() -> MainWindow* {
        registerEditorTools();
        MainWindow::setFilePath("");
        MainWindow& w = MainWindow::instance();
        if (!w.open(title, 1150, 760)) return nullptr;
        w.init();
        takeWindowFocus(w.window);
        return &w;
    }();
    return window;
}

}  // namespace bench
