/* frame-demand-probe.c - counts the pictures a window puts on screen.
 *
 *   frame-demand-probe -n TITLE -s SECONDS [-w SECONDS]
 *
 * Waits up to -w seconds (default 30) for a top-level window whose name
 * begins with TITLE, then watches it with the X Damage extension for SECONDS
 * and prints the number of times its contents changed per second (one
 * decimal) and the count, e.g. "9.6 fps (48 frames in 5.0 s)". The damage
 * is subtracted as soon as it is reported, and reports less than 3 ms apart
 * count as one frame (the pieces of one buffer swap). Exits 1 when no
 * window appears or the extension is missing, 2 on bad arguments.
 *
 * Build: cc -O2 -o frame-demand-probe frame-demand-probe.c -lXdamage -lXfixes -lX11
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double nowS(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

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

int main(int argc, char** argv) {
    const char* title = NULL;
    double seconds = 0, wait = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "-n") == 0) title = argv[i + 1];
        else if (strcmp(argv[i], "-s") == 0) seconds = atof(argv[i + 1]);
        else if (strcmp(argv[i], "-w") == 0) wait = atof(argv[i + 1]);
        else return 2;
    }
    if (!title || seconds <= 0) {
        fprintf(stderr, "usage: frame-demand-probe -n TITLE -s SECONDS [-w SECONDS]\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    XSetErrorHandler(ignoreErrors);
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) {
        fprintf(stderr, "no X Damage extension\n");
        return 1;
    }
    Window w = 0;
    const struct timespec nap = {0, 20000000};
    for (const double until = nowS() + wait; !(w = findWindow(d, title)) && nowS() < until;) nanosleep(&nap, NULL);
    if (!w) {
        fprintf(stderr, "no window named %s\n", title);
        return 1;
    }
    Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
    XSync(d, False);
    /* What was drawn before the watch began is not counted. */
    XDamageSubtract(d, damage, None, None);
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
    long frames = 0;
    double last = 0;
    const double start = nowS(), end = start + seconds;
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    for (double t = start; t < end; t = nowS()) {
        if (!XPending(d)) poll(&p, 1, (int)((end - t) * 1000) + 1);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damageEvent + XDamageNotify) {
                const double at = nowS();
                if (at - last > 0.003) ++frames;
                last = at;
                XDamageSubtract(d, damage, None, None);
            }
        }
    }
    const double elapsed = nowS() - start;
    printf("%.1f fps (%ld frames in %.1f s)\n", frames / elapsed, frames, elapsed);
    XDamageDestroy(d, damage);
    XCloseDisplay(d);
    return 0;
}
