// The real editor driven by a real X client: start it, press A for the block
// tool, click into the cube with xdotool, save with Ctrl+S (the save dialog
// answered through ZEVRA_DIALOG_ANSWER) and read the file back.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "document/ProjectFile.h"
#include "support/TempDir.h"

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

int solidVoxels(Stage& stage) {
    const Model& m = **(*stage.currentUnit())->layers.at(0);
    int n = 0;
    for (int i = 0; i < m.voxelCount(); ++i) n += m.state.data[i] >= 1;
    return n;
}

}  // namespace

TEST(EditorEndToEndTest, ABlockClickedIntoTheCubeIsSaved) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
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
    const bool shown = run({"timeout", "30", "xdotool", "search", "--sync", "--pid", std::to_string(editor)}, &found);
    const std::string win = found.substr(0, found.find('\n'));
    if (shown && !win.empty()) {
        run({"xdotool", "windowfocus", win});
        pause(1500);
        run({"xdotool", "key", "--window", win, "a"});
        pause(500);
        // The middle of the view (928 x 750 at 217, 5): the framed cube.
        run({"xdotool", "mousemove", "--window", win, "681", "380"});
        pause(1000);
        run({"xdotool", "click", "1"});
        pause(1000);
        run({"xdotool", "key", "--window", win, "ctrl+s"});
        for (int i = 0; i < 50 && !std::filesystem::exists(path); ++i) pause(200);
        pause(300);
    }
    kill(editor, SIGTERM);
    int status = 0;
    waitpid(editor, &status, 0);
    ASSERT_TRUE(shown && !win.empty()) << "the editor's window never showed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clean exit";

    Stage loaded;
    ASSERT_NE(loadDocument(path.c_str(), loaded), nullptr) << "Ctrl+S saved nothing at " << path;
    EXPECT_EQ(solidVoxels(loaded), 16 * 16 * 16 + 8) << "the cube and the 2^3 block clicked onto it";
}
