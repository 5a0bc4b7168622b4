#include "document/DocumentBudget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/ProjectFile.h"
#include "support/HostileFiles.h"
#include "support/PeakResident.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"

namespace {

using support::TempDir;

constexpr int64_t MB = int64_t(1) << 20;

// A small document limit for one test, the machine's again afterwards.
class BudgetOf {
public:
    explicit BudgetOf(int64_t bytes) { DocumentBudget::setLimit(bytes); }
    ~BudgetOf() { DocumentBudget::setLimit(0); }
};

using support::peakResident;

std::string text(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

TEST(DocumentBudgetTest, AMillionEmptyGroupsReadInLinearTime) {
    TempDir dir;
    const std::string path = dir.file("groups.zvr");
    ASSERT_TRUE(support::writeFileBytes(path, support::manyGroupsProject(1000000)));
    // A scan for the next entry that ran to the stream's end took 51 s here
    // (an optimised build); bench/LoadCostBench times this file.
    EXPECT_EQ(support::loadReason(path), LoadError::None);
}

TEST(DocumentBudgetTest, DocumentsBeyondTheBudgetAreRefusedBeforeTheyAreMade) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        // 21 GB, 2.1 GB and 2.1 GB of empty voxel grids.
        {"models.vox", text(support::emptyVoxModels(1000, 192))},
        {"fewer-models.vox", text(support::emptyVoxModels(100, 192))},
        {"layers.zvr", support::emptyLayersProject(5, 20, 192)},
        // 50,000 units of the default 48^3 size in force: 16 GB.
        {"units.zvr", [] {
             std::string out = "(.zvr)1.0\n";
             for (int i = 0; i < 50000; ++i) out += "[unit]\n (name)u\n {palette}0,\n";
             return out;
         }()},
    };
    const BudgetOf budget(256 * MB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(support::writeFileBytes(path, c.bytes));
        support::resetPeakResident();
        const int64_t before = peakResident();
        EXPECT_EQ(support::loadReason(path), LoadError::TooLarge);
        // The file's bytes and its parsed entries, not the document's grids.
        EXPECT_LT(peakResident() - before, 64 * MB);
    }
}

// Memory a build with the address sanitizer takes beside the program's own:
// a shadow byte for every eight.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerShare = 1.125;
#else
constexpr double kSanitizerShare = 1.0;
#endif

// n units without a layer group: each gets the default layer when it is read.
std::string unitsWithoutLayers(int n) {
    std::string out = "(.zvr)1.0\n";
    for (int i = 0; i < n; ++i) out += "[unit]\n (name)u\n {palette}0,\n";
    return out;
}

TEST(DocumentBudgetTest, UnitsWithoutLayersCountTheirDefaultLayer) {
    TempDir dir;
    const BudgetOf budget(512 * MB);
    // 3,000 unit records take about 110 MB; with their 48^3 layers, about 1 GB.
    const std::string over = dir.file("over.zvr");
    ASSERT_TRUE(support::writeFileBytes(over, unitsWithoutLayers(3000)));
    support::resetPeakResident();
    int64_t before = peakResident();
    EXPECT_EQ(support::loadReason(over), LoadError::TooLarge);
    EXPECT_LT(peakResident() - before, 32 * MB);

    // Within the budget the load takes no more than the estimate.
    const std::string within = dir.file("within.zvr");
    ASSERT_TRUE(support::writeFileBytes(within, unitsWithoutLayers(1000)));
    Stage s;
    support::resetPeakResident();
    before = peakResident();
    ASSERT_NE(loadDocument(within.c_str(), s), nullptr);
    const int64_t taken = peakResident() - before;
    EXPECT_EQ(s.units.count(), 1000);
    EXPECT_GE(DocumentBudget::stageBytes(s), 1000 * 3 * 48 * 48 * 48);
    EXPECT_LE(taken, int64_t(double(DocumentBudget::stageBytes(s)) * kSanitizerShare));
}

TEST(DocumentBudgetTest, TheBudgetDecidesAtTheEstimate) {
    TempDir dir;
    const std::string path = dir.file("two.vox");
    ASSERT_TRUE(support::writeFileBytes(path, text(support::emptyVoxModels(2, 96))));
    Stage s;
    ASSERT_NE(loadDocument(path.c_str(), s), nullptr);
    const int64_t need = DocumentBudget::stageBytes(s);
    // Two units with one 96^3 layer each, empty: their grids and records.
    EXPECT_GE(need, 2 * 3 * 96 * 96 * 96);
    EXPECT_LT(need, 2 * 3 * 96 * 96 * 96 + 8 * MB);
    {
        const BudgetOf enough(need);
        EXPECT_EQ(support::loadReason(path), LoadError::None);
    }
    const BudgetOf tooLittle(need - 1);
    EXPECT_EQ(support::loadReason(path), LoadError::TooLarge);
}

TEST(DocumentBudgetTest, LongPalettesCountInTheEstimate) {
    TempDir dir;
    // 512 Ki palette entries of 4 bytes in the file take 36 bytes each loaded.
    const std::string entries(4 << 19, '\x40');
    const std::string blob = "(.zvr)1.0\n[unit]\n (name)u\n (size)8,8,8\n {palette}" + std::to_string(entries.size()) +
                             "," + entries + "\n [model]\n  (name)a\n";
    const std::string group = "(.zvr)1.0\n[unit]\n (name)u\n (size)8,8,8\n [palette]\n  (size)524288\n  {cols}" +
                              std::to_string(3 << 19) + "," + entries.substr(0, 3 << 19) + "\n [model]\n  (name)a\n";
    ASSERT_TRUE(support::writeFileBytes(dir.file("blob.zvr"), blob));
    ASSERT_TRUE(support::writeFileBytes(dir.file("group.zvr"), group));
    for (const char* name : {"blob.zvr", "group.zvr"}) {
        SCOPED_TRACE(name);
        {
            const BudgetOf budget(16 * MB);
            EXPECT_EQ(support::loadReason(dir.file(name)), LoadError::TooLarge);
        }
        const BudgetOf budget(64 * MB);
        EXPECT_EQ(support::loadReason(dir.file(name)), LoadError::None);
    }
}

TEST(DocumentBudgetTest, MeshesBeyondTheBudgetAreRefusedBeforeTheyAreBuilt) {
    TempDir dir;
    // 64^3 voxels of noise: 0.8 MB of grids whose meshes take about 300 MB.
    Stage noisy = support::noisyProjectStage(64);
    const std::string path = dir.file("noisy.zvr");
    ASSERT_NE(saveDocument(path.c_str(), noisy), nullptr);
    const BudgetOf budget(64 * MB);
    support::resetPeakResident();
    const int64_t before = peakResident();
    EXPECT_EQ(support::loadReason(path), LoadError::TooLarge);
    EXPECT_LT(peakResident() - before, 32 * MB);
}

TEST(DocumentBudgetTest, FacesAreCountedAsTheMesherMakesThem) {
    Stage noisy = support::noisyProjectStage(24);
    Stage sample = support::makeSampleStage();
    for (Stage* s : {&noisy, &sample}) {
        for (int i = 0; i < s->units.count(); ++i) {
            Unit& u = *s->units.data[i];
            for (int k = 0; k < u.layers.count(); ++k) {
                Model& m = *u.layers.data[k];
                m.updateMesh(u);
                EXPECT_EQ(DocumentBudget::countFaces(m), m.mesh->triangleCount() / 2) << "unit " << i << " layer " << k;
                EXPECT_LE(DocumentBudget::countFaces(m), 6 * DocumentBudget::countSolid(m));
            }
        }
    }
}

TEST(DocumentBudgetTest, SmallModelsCostWhatTheyHold) {
    TempDir dir;
    const std::string path = dir.file("tiny.vox");
    ASSERT_TRUE(support::writeFileBytes(path, text(support::oneVoxelVoxModels(500))));
    Stage s;
    testing::internal::CaptureStdout();
    ASSERT_NE(loadDocument(path.c_str(), s), nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.units.count(), 500);
    for (int i = 0; i < s.units.count(); ++i) {
        Unit& u = *s.units.data[i];
        const Model& m = *u.layers.data[0];
        u.layers.data[0]->updateMesh(u);
        u.rebuildMerged();
        // The 48^3 block of a new layer does not outlive its sizing to 8^3,
        // and the merged model is the one layer, not a copy of it.
        ASSERT_EQ(m.state.capacity, 8 * 8 * 8);
        ASSERT_EQ(m.color.capacity, 8 * 8 * 8);
        ASSERT_EQ(u.merged.get(), &m);
    }
    EXPECT_LT(DocumentBudget::stageBytes(s) / s.units.count(), 48 * 1024);
}

TEST(DocumentBudgetTest, ImportsKeepTheWholeDocumentInTheBudget) {
    TempDir dir;
    const std::string path = dir.file("one.vox");
    ASSERT_TRUE(support::writeFileBytes(path, text(support::emptyVoxModels(1, 96))));
    Stage target;
    const int big[3] = {192, 192, 192};
    (*target.currentUnit())->layers.data[0]->clear(big);
    const int64_t held = DocumentBudget::stageBytes(target);
    const BudgetOf budget(held + 4 * MB);  // the 96^3 unit alone would fit
    LoadError why = LoadError::None;
    EXPECT_FALSE(importUnits(path, target, &why));
    EXPECT_EQ(why, LoadError::TooLarge);
    EXPECT_EQ(target.units.count(), 1);
    Stage empty;
    EXPECT_TRUE(importUnits(path, empty, &why));
}

// A layer of the given extents holding a checkerboard over the cells lo..hi.
std::shared_ptr<Model> checkerLayer(int side, int lo, int hi) {
    auto m = std::make_shared<Model>();
    const int size[3] = {side, side, side};
    m->clear(size);
    for (int z = lo; z < hi; ++z)
        for (int y = lo; y < hi; ++y)
            for (int x = lo; x < hi; ++x)
                if ((x + y + z) % 2 == 0) {
                    m->state.data[m->index(x, y, z)] = 127;
                    m->color.data[m->index(x, y, z)] = 3;
                }
    return m;
}

// Documents as the editor holds them (every layer meshed) before a save.
struct Document {
    const char* what;
    std::function<void(Stage&)> make;
};

std::vector<Document> documents() {
    const auto twoCheckerLayers = [](Stage& s, bool hideSecond) {
        Unit& u = **s.currentUnit();
        u.layers.data[0] = checkerLayer(48, 8, 24);
        u.addLayer(-1);
        u.layers.data[1] = checkerLayer(48, 20, 40);
        if (hideSecond) u.setLayerVisible(1, false);
    };
    return {
        {"the sample: hidden layers, three units, layouts, bones", [](Stage& s) { s = support::makeSampleStage(); }},
        {"two checkerboards, the second hidden", [&](Stage& s) { twoCheckerLayers(s, true); }},
        {"two checkerboards, both shown", [&](Stage& s) { twoCheckerLayers(s, false); }},
        {"one layer, hidden",
         [](Stage& s) {
             Unit& u = **s.currentUnit();
             u.layers.data[0] = checkerLayer(32, 4, 20);
             u.setLayerVisible(0, false);
         }},
        {"one layer moved off its place (a file does not place layers)",
         [](Stage& s) {
             Unit& u = **s.currentUnit();
             u.layers.data[0] = checkerLayer(32, 4, 20);
             u.layers.data[0]->transform.pos = zq::Vec3(3, 0, 0);
         }},
        {"layers of other sizes, one hidden",
         [](Stage& s) {
             Unit& u = **s.currentUnit();
             u.layers.data[0] = checkerLayer(16, 0, 16);
             u.addLayer(-1);
             u.layers.data[1] = checkerLayer(40, 10, 40);
             u.addLayer(-1);
             u.layers.data[2] = checkerLayer(8, 0, 8);
             u.setLayerVisible(0, false);
         }},
        {"a reference picture",
         [](Stage& s) {
             Unit& u = **s.currentUnit();
             u.layers.data[0] = checkerLayer(48, 16, 32);
             auto pixels = std::make_shared<zq::Mem2<zq::Col4>>(256, 256);
             pixels->fill({1, 2, 3, 255});
             u.refImage.pixels = pixels;
         }},
    };
}

// The estimate the guard makes of a document is what the load of its saved
// file estimates, or more, whatever layers are shown: at the tightest limit
// the guard lets the document stay at, its file opens.
TEST(DocumentBudgetTest, ASavedDocumentOpensWithinTheEstimateItWasSavedAt) {
    TempDir dir;
    for (const Document& d : documents()) {
        SCOPED_TRACE(d.what);
        Stage s;
        d.make(s);
        support::meshStage(s);
        const int64_t guard = DocumentBudget::stageBytes(s, 0);
        for (int i = 0; i < s.units.count(); ++i) {
            Unit& u = *s.units.data[i];
            for (int k = 0; k < u.layers.count(); ++k) u.setLayerVisible(k, !u.isLayerVisible(k));
        }
        EXPECT_EQ(DocumentBudget::stageBytes(s, 0), guard) << "showing or hiding layers changes nothing";
        const std::string path = dir.file("saved.zvr");
        ASSERT_NE(saveDocument(path.c_str(), s), nullptr);
        Stage loaded;
        LoadError why = LoadError::None;
        {
            const BudgetOf budget(guard);
            testing::internal::CaptureStdout();
            EXPECT_NE(loadDocument(path.c_str(), loaded, &why), nullptr);
            testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(why, LoadError::None);
        EXPECT_LE(DocumentBudget::stageBytes(loaded, 0), guard);
    }
}

// Refused for the budget, a load tells the bytes it found needed and the
// bytes it was allowed; refused for another limit, it tells no need.
TEST(DocumentBudgetTest, ALoadRefusedForTheBudgetSaysWhatItNeeds) {
    TempDir dir;
    Stage sample = support::makeSampleStage();
    const int64_t need = DocumentBudget::stageBytes(sample, 0);
    ASSERT_NE(saveDocument(dir.file("sample.zvr").c_str(), sample), nullptr);
    ASSERT_TRUE(support::writeFileBytes(dir.file("two.vox"), text(support::emptyVoxModels(2, 96))));
    ASSERT_TRUE(support::writeFileBytes(dir.file("wide.zvr"), "(.zvr)1.0\n[unit]\n (name)u\n (size)600,8,8\n {palette}0,\n [model]\n  (name)a\n"));
    const int64_t fileSize = int64_t(std::filesystem::file_size(dir.file("sample.zvr")));
    const struct {
        const char* name;
        int64_t limit;
        int64_t needed;  // 0: more than the limit
    } cases[] = {
        {"sample.zvr", need - 1, need},          // the whole estimate, once read
        {"sample.zvr", fileSize + 1, 0},         // its entries, or its parse
        {"sample.zvr", fileSize - 1, fileSize},  // the file alone
        {"two.vox", MB, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.limit));
        const BudgetOf budget(c.limit);
        Stage s;
        LoadError why = LoadError::None;
        DocumentBudget::Shortfall shortfall;
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadDocument(dir.file(c.name).c_str(), s, &why, &shortfall), nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(why, LoadError::TooLarge);
        EXPECT_EQ(shortfall.allowed, c.limit);
        EXPECT_GT(shortfall.needed, c.limit);
        if (c.needed) {
            EXPECT_EQ(shortfall.needed, c.needed);
        }
    }
    Stage s;
    LoadError why = LoadError::None;
    DocumentBudget::Shortfall shortfall{1, 1};
    EXPECT_EQ(loadDocument(dir.file("wide.zvr").c_str(), s, &why, &shortfall), nullptr);
    EXPECT_EQ(why, LoadError::TooLarge) << "a layer wider than 512";
    EXPECT_EQ(shortfall.needed, 0);

    // An import counts the document it joins.
    Stage target = support::makeSampleStage();
    const int64_t held = DocumentBudget::stageBytes(target);
    const BudgetOf budget(held + MB);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(importUnits(dir.file("two.vox"), target, &why, &shortfall));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(why, LoadError::TooLarge);
    EXPECT_EQ(shortfall.allowed, held + MB);
    EXPECT_GT(shortfall.needed, held + MB);
}

TEST(DocumentBudgetTest, TheMachineLimitIsAQuarterOfItsMemory) {
    const int64_t physical = int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
    EXPECT_NEAR(double(DocumentBudget::machineLimit()), double(physical) / 4, 4096.0);
    DocumentBudget::setLimit(MB);
    EXPECT_EQ(DocumentBudget::limit(), MB);
    DocumentBudget::setLimit(0);
    EXPECT_EQ(DocumentBudget::limit(), DocumentBudget::machineLimit());
}

}  // namespace
