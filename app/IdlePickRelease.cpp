/*
 * Times the pick passes and uses the latest time to decide whether their pictures may be freed.
 */
#include "app/IdlePickRelease.h"

#include <GL/glew.h>

#include "app/CoreData.h"
#include "app/WindowState.h"
#include "zq/FrameBuffer.h"

double IdlePickRelease::budget = 1.0 / 30;

void IdlePickRelease::end() {
    // Without this wait the clock could stop before the GL work is done.
    glFinish();
    if (first) {
        first = false;
        return;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void IdlePickRelease::release(zq::FrameBuffer& a, zq::FrameBuffer& b) {
    // With both pictures absent, freed stays unset, so no needless restore is reported.
    if ((a.width == 0 && b.width == 0) || !allowed()) return;
    a.release();
    b.release();
    freed = true;
}

bool IdlePickRelease::takeRestore() {
    const bool was = freed;
    freed = false;
    return was;
}

bool IdlePickRelease::allowed() const {
    const ShellState& shell = CoreData::shell;
    return seconds <= budget && !WindowState::inputWindow().anyButtonHeld() && !shell.pickRedraw &&
           !shell.pickRedrawForced;
}
