/* x-window-probe.h - what the X probes of scripts/ share: finding a top-level
 * window by the beginning of its name, and an error handler for windows that
 * vanish or change while a probe looks at them (errors are expected). */
#ifndef X_WINDOW_PROBE_H
#define X_WINDOW_PROBE_H

#include <X11/Xlib.h>
#include <string.h>

static int ignoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static Window findWindow(Display* d, const char* prefix) {
    Window root = DefaultRootWindow(d), parent, *children = NULL, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = NULL;
        if (XFetchName(d, children[i], &name) && name) {
            if (strncmp(name, prefix, strlen(prefix)) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

#endif
