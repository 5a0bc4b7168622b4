// The real editor driven by a real X client: start it, press A for the block
// tool, click into the cube with xdotool, save with Ctrl+S (the save dialog
// answered through ZEVRA_DIALOG_ANSWER) and read the file back.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "document/ProjectFile.h"
#include "support/TempDir.h"
#include "support/VoxelCount.h"

// Last: Xlib's macros (None, Status, ...) reach no header above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

// Runs a program to its end, keeping its standard output; true when it exits with 0.
bool run(const std::vector<std::string>& args, std::string* out = nullptr) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipeFd[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipeFd[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; rc == 0 && (n = read(pipeFd[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(pipeFd[0]);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A connection to the display held for the whole test. Unless started with
// -noreset, the X server resets when its last client leaves and drops a
// client whose connection it accepted just before: here every program the
// test runs (xdotool, xwd, the editor) connects and leaves, so without a
// lasting client one of them could find the display gone ("Can't open
// display"). The first connection can meet a reset that the previous
// program's exit began, and is tried again.
class DisplayHold {
public:
    DisplayHold() {
        for (int i = 0; i < 50 && !display_; ++i) {
            display_ = XOpenDisplay(nullptr);
            if (!display_) pause(100);
        }
    }
    ~DisplayHold() {
        if (display_) XCloseDisplay(display_);
    }
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;
    bool held() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
};

// Whether the window's view shows the model: a part of the view (928 x 750 at
// 217, 5) darker than 75 % grey, as the smoke test judges it. The editor draws
// only while focused, and its first frames can take seconds on a loaded
// machine: the caller polls this before it sends any input.
bool viewShowsModel(const std::string& win, const std::string& shot) {
    if (!run({"xwd", "-silent", "-id", win, "-out", shot})) return false;
    std::string fraction;
    if (!run({"convert", shot, "-crop", "928x750+217+5", "+repage", "-colorspace", "gray", "-threshold", "75%",
              "-negate", "-format", "%[fx:mean]", "info:"},
             &fraction))
        return false;
    const double f = std::atof(fraction.c_str());
    return f > 0.02 && f < 0.5;
}

int solidVoxels(Stage& stage) {
    return support::solidVoxels(**(*stage.currentUnit())->layers.at(0));
}

}  // namespace

TEST(EditorEndToEndTest, ABlockClickedIntoTheCubeIsSaved) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const DisplayHold hold;
    ASSERT_TRUE(hold.held()) << "cannot connect to the display " << getenv("DISPLAY");
    if (!run({"xdotool", "version"})) GTEST_SKIP() << "no xdotool";
    support::TempDir dir;
    const std::string path = dir.file("edited.zvr");
    setenv("ZEVRA_DIALOG_ANSWER", path.c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const std::string binary = ZEVRA_BINARY;
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    pid_t editor;
    ASSERT_EQ(posix_spawn(&editor, binary.c_str(), nullptr, nullptr, argv, environ), 0);
    unsetenv("ZEVRA_DIALOG_ANSWER");

    std::string found;
    // The waits below guard against a hang: a sanitizer build on two busy
    // cores takes seconds where a quiet machine takes a fraction of one.
    const bool shown = run({"timeout", "120", "xdotool", "search", "--sync", "--pid", std::to_string(editor)}, &found);
    const std::string win = found.substr(0, found.find('\n'));
    bool drawn = false;
    if (shown && !win.empty()) {
        for (int i = 0; i < 240 && !drawn; ++i) {
            run({"xdotool", "windowfocus", win});
            pause(500);
            drawn = viewShowsModel(win, dir.file("shot.xwd"));
        }
        run({"xdotool", "key", "--window", win, "a"});
        pause(500);
        // The middle of the view (928 x 750 at 217, 5): the framed cube. The
        // cursor comes to rest there over two moves, so that the hover is
        // picked against pick buffers drawn after start-up.
        run({"xdotool", "mousemove", "--window", win, "671", "370"});
        pause(1000);
        run({"xdotool", "mousemove", "--window", win, "681", "380"});
        pause(1000);
        run({"xdotool", "click", "1"});
        pause(1000);
        run({"xdotool", "key", "--window", win, "ctrl+s"});
        for (int i = 0; i < 600 && !std::filesystem::exists(path); ++i) pause(200);
        pause(300);
    }
    kill(editor, SIGTERM);
    int status = 0;
    waitpid(editor, &status, 0);
    ASSERT_TRUE(shown && !win.empty()) << "the editor's window did not show within 120 s";
    ASSERT_TRUE(drawn) << "the editor did not draw the cube within 120 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clean exit";

    Stage loaded;
    ASSERT_NE(loadDocument(path.c_str(), loaded), nullptr) << "Ctrl+S saved nothing at " << path;
    EXPECT_EQ(solidVoxels(loaded), 16 * 16 * 16 + 8) << "the cube and the 2^3 block clicked onto it";
}
