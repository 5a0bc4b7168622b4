/* first-frame-probe.c - the clock of scripts/first-frame.sh.
 *
 *   first-frame-probe -n TITLE -r WxH+X+Y -f LO:HI [-p MS] [-t MS] -- PROGRAM [ARGS...]
 *
 * Starts PROGRAM (output discarded) and polls the X display every MS
 * milliseconds (default 5): it looks for a top-level window whose name begins
 * with TITLE, gives it the input focus, reads the region WxH+X+Y of it and
 * counts the neutral grey pixels there (red, green and blue within 6 of each
 * other, value 0x60..0xe0: the shaded faces of a grey model, not a white or
 * tinted background nor an undrawn black window). When their share of the
 * region lies between LO and HI, it prints the milliseconds since the start
 * (one decimal), ends PROGRAM with SIGTERM (SIGKILL after 3 s) and exits 0.
 * It exits 1 when PROGRAM ends first or the time-out (-t, default 30000)
 * passes, 2 on bad arguments.
 *
 * Build: cc -O2 -o first-frame-probe first-frame-probe.c -lX11
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "x-window-probe.h"

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleepMs(double ms) {
    struct timespec t = {(time_t)(ms / 1e3), (long)((ms - 1e3 * (time_t)(ms / 1e3)) * 1e6)};
    nanosleep(&t, NULL);
}

/* The share of neutral grey pixels in the region; -1 when it cannot be read. */
static double greyShare(Display* d, Window w, int rw, int rh, int rx, int ry) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return -1;
    if (rx + rw > a.width || ry + rh > a.height) return -1;
    XImage* img = XGetImage(d, w, rx, ry, (unsigned)rw, (unsigned)rh, AllPlanes, ZPixmap);
    if (!img) return -1;
    long grey = 0;
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            const int r = (int)((p & img->red_mask) >> 16), g = (int)((p & img->green_mask) >> 8),
                      b = (int)(p & img->blue_mask);
            const int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
            const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
            grey += hi - lo <= 6 && lo >= 0x60 && hi <= 0xe0;
        }
    XDestroyImage(img);
    return (double)grey / ((double)rw * rh);
}

static void endChild(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, NULL, WNOHANG) == pid) return;
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

int main(int argc, char** argv) {
    const char* title = NULL;
    int rw = 0, rh = 0, rx = 0, ry = 0;
    double lo = -1, hi = -1, poll = 5, timeout = 30000;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i += 2) {
        if (i + 1 >= argc) return 2;
        if (!strcmp(argv[i], "-n"))
            title = argv[i + 1];
        else if (!strcmp(argv[i], "-r")) {
            if (sscanf(argv[i + 1], "%dx%d+%d+%d", &rw, &rh, &rx, &ry) != 4) return 2;
        } else if (!strcmp(argv[i], "-f")) {
            if (sscanf(argv[i + 1], "%lf:%lf", &lo, &hi) != 2) return 2;
        } else if (!strcmp(argv[i], "-p"))
            poll = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "-t"))
            timeout = atof(argv[i + 1]);
        else
            return 2;
    }
    if (!title || rw <= 0 || rh <= 0 || lo < 0 || hi <= lo || poll <= 0 || i + 1 >= argc) {
        fprintf(stderr, "usage: first-frame-probe -n TITLE -r WxH+X+Y -f LO:HI [-p MS] [-t MS] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "first-frame-probe: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);

    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[i + 1], argv + i + 1);
        _exit(127);
    }
    Window w = 0;
    while (nowMs() - start < timeout) {
        if (waitpid(pid, NULL, WNOHANG) == pid) {
            fprintf(stderr, "first-frame-probe: %s ended before drawing\n", argv[i + 1]);
            return 1;
        }
        if (!w) w = findWindow(d, title);
        if (w) {
            XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
            const double share = greyShare(d, w, rw, rh, rx, ry);
            if (share > lo && share < hi) {
                printf("%.1f\n", nowMs() - start);
                fflush(stdout);
                endChild(pid);
                return 0;
            }
        }
        XSync(d, False);
        sleepMs(poll);
    }
    fprintf(stderr, "first-frame-probe: no drawn frame within %.0f ms\n", timeout);
    endChild(pid);
    return 1;
}
