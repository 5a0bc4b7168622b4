/*
 * Runs other programs on exported files and turns what they print into values a test can check.
 * Every reader goes through runTool, which collects the output and exit status of one child
 * process; assimpInfo then picks labelled lines out of that text, while the others hand the result
 * back as it is.
 */
#include "support/ExternalReaders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"

// POSIX leaves this declaration to the program; runTool passes it on so that the child inherits
// the environment.
extern char** environ;

namespace support {

namespace {

const char* kColladaSchema = "/usr/lib/opencollada/collada_schema_1_4_1.xsd";

// The number after "label" at the start of a line of text; -1 when absent.
int countAfter(const std::string& text, const std::string& label) {
    // The newline ties the label to the start of a line, so one on the very first line is not
    // found. For "\nFaces: 12" atoi starts after the colon, skips the blank and gives 12.
    const size_t at = text.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + 1 + label.size());
}

// Leaves out as it was when the label or its bracket is missing, so AssimpInfo keeps its zeros.
void pointAfter(const std::string& text, const std::string& label, double out[3]) {
    const size_t at = text.find("\n" + label);
    if (at == std::string::npos) return;
    const size_t open = text.find('(', at);
    if (open == std::string::npos) return;
    std::istringstream in(text.substr(open + 1));
    in >> out[0] >> out[1] >> out[2];
}

// The schema with its import of the XML namespace schema pointed at the
// local copy, both in one folder for the whole test program.
const std::string& localSchema() {
    static TempDir dir;
    static std::string path;
    // The path is set last, so a copy_file that throws leaves it empty and the next call tries
    // again.
    if (path.empty()) {
        std::string schema = readFileBytes(kColladaSchema);
        const std::string remote = "http://www.w3.org/2001/03/xml.xsd";
        const size_t at = schema.find(remote);
        if (at != std::string::npos) schema.replace(at, remote.size(), "xml.xsd");
        const char* data = std::getenv("ZEVRA_TEST_DATA");
        std::filesystem::copy_file(std::string(data ? data : ".") + "/xml.xsd", dir.file("xml.xsd"));
        // The temporary stream closes at the end of this statement, so the schema is on disk
        // before xmllint opens it.
        std::ofstream(dir.file("collada.xsd"), std::ios::binary) << schema;
        path = dir.file("collada.xsd");
    }
    return path;
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args) {
    ToolRun run;
    if (args.empty()) return run;
    // argv needs writable strings that outlive the spawn; the copies are complete before pointers
    // to them are taken.
    std::vector<std::string> owned(args);
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2
    // stay open there.
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // A tool that reads its input gets end of file at once instead of waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, the read loop below would never see end of file.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return run;
    }
    char buf[4096];
    // The pipe is drained before waitpid: a child blocked on a full pipe would never exit.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            run.output.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, the same as one that never started.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool toolAvailable(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

AssimpInfo assimpInfo(const std::string& path) {
    AssimpInfo info;
    const ToolRun run = runTool({"assimp", "info", path, "-r"});
    info.output = run.output;
    info.loaded = run.status == 0;
    // A count stays -1 when its line is missing, even if the exit status was 0.
    info.meshes = countAfter(run.output, "Meshes:");
    info.vertices = countAfter(run.output, "Vertices:");
    info.faces = countAfter(run.output, "Faces:");
    info.bones = countAfter(run.output, "Bones:");
    pointAfter(run.output, "Minimum point", info.min);
    pointAfter(run.output, "Maximum point", info.max);
    return info;
}

ToolRun validateCollada(const std::string& daePath) {
    return runTool({"xmllint", "--noout", "--nonet", "--schema", localSchema(), daePath});
}

ToolRun pngcheck(const std::string& pngPath) { return runTool({"pngcheck", pngPath}); }

}  // namespace support
