// LoadCostBench - time and peak memory of opening files that cost far more
// than they hold, and of a project like a real one, each in a child process
// of its own: the load (loadDocument) and then what opening does next
// without a window (every layer meshed, every merged model rebuilt; no GL
// buffers). Prints one line per file: its size, the load's result, the
// seconds taken (wall and processor, all threads) and the child's peak
// resident memory after opening, then after the stage's render scene is
// built as the stage render tool builds it. On a busy machine read the
// processor time.
//
// Usage: LoadCostBench [DIR [FILE...]]
//   without FILEs: the files are written to DIR (kept) or to a temporary
//   folder (removed afterwards) and measured; with FILEs, only those are
//   measured (paths as given), nothing is written.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "document/ProjectFile.h"
#include "render/BVH.h"
#include "render/RenderScene.h"
#include "support/HostileFiles.h"
#include "support/SampleStage.h"

namespace {

struct Case {
    std::string name;
    std::string bytes;
};

std::string text(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

const char* reason(LoadError e) {
    switch (e) {
        case LoadError::None: return "loaded";
        case LoadError::CannotOpen: return "cannot be opened";
        case LoadError::NotADocument: return "not a document";
        case LoadError::Damaged: return "damaged";
        case LoadError::TooLarge: return "beyond the limits";
        case LoadError::NotAnImage: return "not an image";
    }
    return "?";
}

// The peak resident memory of this process so far, in kB.
long peakKB() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

// Runs in the child: load, mesh, rebuild merged models, write the peak so far
// to fd, build the render scene; the exit code is the load's result.
int openLikeTheEditor(const std::string& path, int fd) {
    Stage stage;
    LoadError why = LoadError::None;
    loadDocument(path.c_str(), stage, &why);
    if (why == LoadError::None) {
        for (int i = 0; i < stage.units.count(); ++i) {
            Unit& u = *stage.units.data[i];
            for (int k = 0; k < u.layers.count(); ++k) u.layers.data[k]->updateMesh(u);
            u.rebuildMerged();
        }
    }
    const long opened = peakKB();
    if (write(fd, &opened, sizeof opened) != sizeof opened) return 126;
    if (why == LoadError::None) {
        zq::BVH scene;
        buildStageScene(scene, stage);
    }
    return int(why);
}

void measure(const std::string& path) {
    int link[2];
    if (pipe(link) != 0) return;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(link[0]);
        // The VOX reader names its chunks on standard output.
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        _exit(openLikeTheEditor(path, link[1]));
    }
    close(link[1]);
    long opened = 0;
    if (read(link[0], &opened, sizeof opened) != sizeof opened) opened = 0;
    close(link[0]);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string result = WIFEXITED(status) ? reason(LoadError(WEXITSTATUS(status))) : "killed";
    const double cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                       double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    std::printf("%-28s %10.1f KB  %-18s %8.2f s  %8.2f s cpu  %9.1f MB opened  %9.1f MB with render scene\n",
                std::filesystem::path(path).filename().c_str(), double(std::filesystem::file_size(path)) / 1024.0,
                result.c_str(), s, cpu, double(opened) / 1024.0, double(use.ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i) measure(argv[i]);
        return 0;
    }
    const bool keep = argc > 1;
    fs::path dir = keep ? fs::path(argv[1]) : fs::temp_directory_path() / ("zevra-loadcost-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::vector<Case> cases = {
        {"groups-1M.zvr", support::manyGroupsProject(1000000)},
        {"vox-1000-empty-192.vox", text(support::emptyVoxModels(1000, 192))},
        {"vox-100-empty-192.vox", text(support::emptyVoxModels(100, 192))},
        {"layers-5x20-empty-192.zvr", support::emptyLayersProject(5, 20, 192)},
        {"vox-10000-one-voxel.vox", text(support::oneVoxelVoxModels(10000))},
        {"units-50000-no-layers.zvr", [] {
             std::string out = "(.zvr)1.0\n";
             for (int i = 0; i < 50000; ++i) out += "[unit]\n (name)u\n {palette}0,\n";
             return out;
         }()},
    };
    for (const Case& c : cases) support::writeFileBytes((dir / c.name).string(), c.bytes);
    // Sparse files of gigabytes, judged by their first bytes: no disk taken.
    const std::pair<const char*, std::string> sparse[] = {{"zeros-1G.zvr", ""}, {"project-3G.zvr", "(.zvr)1.0\n"},
                                                          {"model-3G.vox", "VOX "}};
    for (const auto& [name, head] : sparse) {
        support::writeFileBytes((dir / name).string(), head);
        fs::resize_file(dir / name, std::uintmax_t(name[0] == 'z' ? 1 : 3) << 30);
        cases.push_back({name, ""});
    }
    const std::string real = (dir / "real-15-units-noise-160.zvr").string();
    saveDocument(real.c_str(), support::noisyProjectStage(160));

    std::printf("file                               size  result               wall          cpu            peak memory\n");
    std::fflush(stdout);  // before a child is forked with a copy of the buffer
    for (const Case& c : cases) measure((dir / c.name).string());
    measure(real);
    if (!keep) fs::remove_all(dir);
    return 0;
}
