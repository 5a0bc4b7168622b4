// BoneLoadBench - time to load project files with the most bones a file may
// hold (maxBones: the root and 4,095 more): all siblings under the root, one
// chain 4,095 bones deep, and a random tree whose bone groups come in an
// order other than preorder. The load is loadDocument on a file on disk into
// a new stage: reading, parsing, rebuilding the stage. Read the median and
// quartiles of "load" (Interleave.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Interleave.h"
#include "document/ProjectFile.h"
#include "document/ProjectReader.h"

namespace {

// A one-unit project whose bone group i names parents[i] as its parent.
std::string projectWithBones(const std::vector<int>& parents) {
    std::string out = "(.zvr)1.0\n(.env)win 0.10.5\n[unit]\n (name)model\n (size)8,8,8\n {palette}0,\n";
    out += " [model]\n  (name)layer 01\n";
    for (size_t i = 0; i < parents.size(); ++i) {
        const std::string n = std::to_string(i);
        out += " [bone]\n  (name)bone" + n + "\n  (link)" + std::to_string(parents[i]) + "\n  (vecs)0.0,0.0,0.0,0.0," +
               (i == 0 ? "0.0" : "1.0") + ",0.0\n";
    }
    return out;
}

class ProjectOnDisk {
public:
    explicit ProjectOnDisk(const std::string& text) {
        char dirTemplate[] = "/tmp/zevra-bench-XXXXXX";
        if (mkdtemp(dirTemplate)) dir = dirTemplate;
        path = dir + "/bones.zvr";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    ~ProjectOnDisk() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    ProjectOnDisk(const ProjectOnDisk&) = delete;
    ProjectOnDisk& operator=(const ProjectOnDisk&) = delete;
    std::string path;

private:
    std::string dir;
};

void loadBones(benchmark::State& st, const std::vector<int>& parents) {
    const ProjectOnDisk file(projectWithBones(parents));
    // Each load fills a new stage; dropping the previous one is not timed.
    std::unique_ptr<Stage> stage;
    bench::interleave(st, {{"load",
                            [&] {
                                if (!loadDocument(file.path.c_str(), *stage)) st.SkipWithError("load failed");
                            },
                            [&] {
                                stage.reset();
                                stage = std::make_unique<Stage>();
                            }}});
    if (stage) st.counters["bones"] = (*stage->currentUnit())->skeleton.bones().count();
}

void BM_Siblings4095(benchmark::State& st) {
    std::vector<int> parents(maxBones, 0);
    parents[0] = -1;
    loadBones(st, parents);
}

void BM_Chain4095(benchmark::State& st) {
    std::vector<int> parents(maxBones);
    for (int i = 0; i < maxBones; ++i) parents[size_t(i)] = i - 1;
    loadBones(st, parents);
}

void BM_RandomTree4096(benchmark::State& st) {
    std::mt19937 rng(7);
    std::vector<int> parents(maxBones, -1);
    for (int i = 1; i < maxBones; ++i) parents[size_t(i)] = int(rng() % unsigned(i));
    loadBones(st, parents);
}

}  // namespace

BENCHMARK(BM_Siblings4095)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chain4095)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomTree4096)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
