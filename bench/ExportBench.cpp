// ExportBench.cpp - writing a big model as PLY and as COLLADA.
//
// The model is a level-4 Menger sponge in an 81^3 layer: 160,000 voxels
// whose exposed faces make 672,000 triangles, coloured in four palette
// entries by position so that the atlas holds more than one colour. Each
// benchmark writes the whole file through the unit exporter, as the export
// window does (weld, number formatting, atlas PNG, the safe write with its
// fsync and rename), into a folder under the system's temporary folder; the
// folder's file system is printed at start. Building the sponge and its
// display mesh happens once, outside the timing.
//
// Each benchmark runs its export a fixed number of times and reports, in
// milliseconds, the median with the 25th and 75th percentiles
// (bench/Interleave.h); the first run warms up and is not counted. To compare
// two builds (say the commit before a change and the change), run their
// programs in alternation, several times each, on the same machine.
//
// With ZEVRA_EXPORT_BENCH_KEEP set to a folder, the files of the last run are
// left there as sponge.ply, sponge.dae and sponge_texture.png, so that two
// builds can be compared byte for byte (the COLLADA file's <created> and
// <modified> lines hold the time of writing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Interleave.h"
#include "document/Unit.h"
#include "export/ColladaExport.h"
#include "export/ExportFormat.h"
#include "export/PlyMesh.h"
#include "export/UnitExport.h"

namespace {

constexpr int kSide = 81;

// Solid unless some base-3 digit position has a 1 in at least two coordinates.
bool inSponge(int x, int y, int z) {
    for (; x || y || z; x /= 3, y /= 3, z /= 3)
        if ((x % 3 == 1) + (y % 3 == 1) + (z % 3 == 1) >= 2) return false;
    return true;
}

std::shared_ptr<Unit> makeSponge() {
    auto unit = std::make_shared<Unit>();
    unit->setPaletteRGBA(1, {200, 40, 40, 255});
    unit->setPaletteRGBA(2, {40, 200, 40, 255});
    unit->setPaletteRGBA(3, {40, 40, 200, 255});
    Model& m = *unit->layers.data[0];
    const int size[3] = {kSide, kSide, kSide};
    m.clear(size);
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                if (!inSponge(x, y, z)) continue;
                const int i = m.index(x, y, z);
                m.state.data[i] = 127;
                m.color.data[i] = short((x / 27 + y / 27 + z / 27) % 4);
            }
    m.updateMesh(*unit);
    unit->rebuildMerged();
    return unit;
}

const Unit& sponge() {
    static const std::shared_ptr<Unit> unit = makeSponge();
    return *unit;
}

std::string fileSystemOf(const std::filesystem::path& dir) {
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0) return "unknown";
    switch (fs.f_type) {
        case 0x01021994: return "tmpfs";
        case 0xEF53: return "ext4";
        case 0x794C7630: return "overlayfs";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        default: {
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", (unsigned long)fs.f_type);
            return hex;
        }
    }
}

// The folder the files go to: the one ZEVRA_EXPORT_BENCH_KEEP names, or a
// fresh one under the temporary folder that is removed again at exit.
class OutputDir {
public:
    std::filesystem::path dir;
    bool kept = false;

    OutputDir() {
        const char* keep = std::getenv("ZEVRA_EXPORT_BENCH_KEEP");
        kept = keep && *keep;
        dir = kept ? std::filesystem::path(keep)
                   : std::filesystem::temp_directory_path() / ("zevra-export-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::fprintf(stderr, "writing into %s (%s)\n", dir.c_str(), fileSystemOf(dir).c_str());
    }
    ~OutputDir() {
        std::error_code ec;
        if (!kept) std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& outputDir() {
    static const OutputDir out;
    return out.dir;
}

void runExport(benchmark::State& state, const ExportFormat& format, const char* name) {
    const Unit& unit = sponge();
    const std::string path = (outputDir() / name).string();
    // The exporters print one line per file; keep the benchmark's table readable.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    bool ok = true;
    bench::interleave(state, {{name, [&] { ok = writeUnitMesh(path.c_str(), unit, 1.0, format) && ok; }}});
    std::fflush(stdout);
    if (saved >= 0) ::dup2(saved, 1);
    for (int fd : {saved, null})
        if (fd >= 0) ::close(fd);
    if (!ok) state.SkipWithError("the export failed");
    state.counters["triangles"] = double(unit.merged->mesh->triangles.count());
    state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

void BM_ExportPly(benchmark::State& state) { runExport(state, kExportPly, "sponge.ply"); }
void BM_ExportDae(benchmark::State& state) { runExport(state, kExportDae, "sponge.dae"); }

}  // namespace

BENCHMARK(BM_ExportPly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_ExportDae)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
