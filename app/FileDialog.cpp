/*
 * Gets a path from one of three sources: an installed hook, an environment variable, or a zenity
 * child process. The open and save functions only fill a request; showFileDialog passes it to
 * answer, which picks the source, and then runs the return hook. For a real dialog,
 * zenityArguments builds the argument vector and runDialogProgram blocks until the child has
 * ended. The two hooks are process-wide state, kept without a lock.
 */
#include "app/FileDialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// A function-local static is built at first use, so a hook can be set even while other files'
// statics are still being constructed.
FileDialogHook& dialogHook() {
    static FileDialogHook hook;
    return hook;
}

std::function<void()>& returnHook() {
    static std::function<void()> hook;
    return hook;
}

FileDialogAnswer answer(const FileDialogRequest& request) {
    // An empty std::function tests false, so clearing the hook falls through to the environment
    // variable and then to zenity.
    if (const FileDialogHook& hook = dialogHook()) return hook(request);
    if (const char* scripted = std::getenv("ZEVRA_DIALOG_ANSWER")) {
        if (*scripted == '\0') return std::nullopt;
        return std::string(scripted);
    }
    return runDialogProgram(zenityArguments(request));
}

// zenity reads "NAME | PATTERN1 PATTERN2": a bar inside the name would end it early.
std::string filterName(const FileDialogRequest& r) {
    std::string name = r.description;
    // Without a description the patterns serve as the name: "*.zvr" and "*.png" give "*.zvr
    // *.png".
    if (name.empty())
        for (const std::string& p : r.patterns) name += (name.empty() ? "" : " ") + p;
    for (char& ch : name)
        if (ch == '|') ch = '/';
    return name;
}

// Reads everything the child prints, up to a limit no path reaches.
std::string readAll(int fd) {
    constexpr size_t kLimit = 1 << 20;
    std::string out;
    char buf[4096];
    while (out.size() < kLimit) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            // A read cut short by a signal (EINTR) is tried again; end of file or another error
            // ends the loop with what has arrived so far.
            out.append(buf, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return out;
}

}  // namespace

void setFileDialogHook(FileDialogHook hook) { dialogHook() = std::move(hook); }

void setFileDialogReturnHook(std::function<void()> hook) { returnHook() = std::move(hook); }

std::vector<std::string> zenityArguments(const FileDialogRequest& r) {
    std::vector<std::string> args{"zenity", "--file-selection", "--title=" + r.title};
    if (r.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    // Option and value share one argument, so spaces or a leading dash in the path cannot be taken
    // for something else.
    if (!r.defaultPath.empty()) args.push_back("--filename=" + r.defaultPath);
    if (!r.patterns.empty()) {
        // The name "zvr format" with the pattern "*.zvr" gives "--file-filter=zvr format | *.zvr".
        std::string filter = "--file-filter=" + filterName(r) + " |";
        for (const std::string& p : r.patterns) filter += " " + p;
        args.push_back(filter);
        args.push_back("--file-filter=All files | *");
    }
    return args;
}

FileDialogAnswer runDialogProgram(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    // posix_spawnp takes non-const char pointers. They point into this copy, which must stay
    // unchanged until the last use of argv.
    std::vector<std::string> owned(args);
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "file dialog: no pipe: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    // The child writes to the pipe; its input and its diagnostics (GTK
    // warnings) go nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned)
    // below.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading: while it is open, read never reports
    // end of file and readAll would hang.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        std::fprintf(stderr, "file dialog: cannot run %s: %s\n", argv[0], std::strerror(spawned));
        return std::nullopt;
    }
    // The output is drained before waitpid, since a child blocked on a full pipe would never exit.
    std::string out = readAll(fds[0]);
    close(fds[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return std::nullopt;
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "file dialog: %s ended by signal %d\n", argv[0], WTERMSIG(status));
        return std::nullopt;
    }
    // Exit status 1 is a cancelled or closed dialog; anything else but 0 failed.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0) {
        if (code != 1) std::fprintf(stderr, "file dialog: %s failed (exit status %d)\n", argv[0], code);
        return std::nullopt;
    }
    // The path ends with a line break; a name may hold more of them.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
}

FileDialogAnswer showFileDialog(const FileDialogRequest& request) {
    FileDialogAnswer chosen = answer(request);
    // The hook runs once the child is gone and before the caller acts on the path.
    if (const std::function<void()>& hook = returnHook()) hook();
    return chosen;
}

FileDialogAnswer openFileDialog(const std::string& title, const std::string& defaultPath,
                                const std::vector<std::string>& patterns, const std::string& description) {
    return showFileDialog({false, title, defaultPath, patterns, description});
}

FileDialogAnswer saveFileDialog(const std::string& title, const std::string& defaultPath,
                                const std::vector<std::string>& patterns, const std::string& description) {
    return showFileDialog({true, title, defaultPath, patterns, description});
}
