#include "app/IdlePickRelease.h"

#include <GL/glew.h>

#include "app/CoreData.h"
#include "app/WindowState.h"

double IdlePickRelease::budget = 1.0 / 30;

void IdlePickRelease::end() {
    glFinish();
    if (first) {
        first = false;
        return;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool IdlePickRelease::allowed() const {
    const ShellState& shell = CoreData::shell;
    return seconds <= budget && !WindowState::inputWindow().anyButtonHeld() && !shell.pickRedraw &&
           !shell.pickRedrawForced;
}
