// The format descriptors: every row exports through its own dialog and
// writer, a row with no writer for units or stages is refused there, and the
// writers keep writing the same bytes for a fixture.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "document/ProjectFile.h"
#include "document/Stage.h"
#include "document/Unit.h"
#include "export/BlueprintSvg.h"
#include "export/ColladaExport.h"
#include "export/ExportFormat.h"
#include "export/PlyMesh.h"
#include "export/PmxExport.h"
#include "export/StageExport.h"
#include "export/StlMesh.h"
#include "export/UnitExport.h"
#include "support/ExportFixtures.h"
#include "support/SampleStage.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

namespace {

// What the recording writers below were called with.
struct WriterCall {
    std::string path;
    double voxelSize = 0;
};
std::vector<WriterCall> calls;

zq::WriteResult recordUnit(const char* path, const Unit&, double size) {
    calls.push_back({path, size});
    return zq::WriteResult();
}

class ExportFormatTest : public ::testing::Test {
protected:
    support::TempDir tmp;
    support::ScriptedDialog dialog;
    void SetUp() override { calls.clear(); }
};

TEST_F(ExportFormatTest, EveryRowExportsThroughItsDialogWhereItHasAWriter) {
    const auto unit = support::makeFigureUnit();
    Stage stage = support::makeSampleStage();
    std::set<std::string> names;
    for (const ExportFormat* f : exportFormats()) {
        SCOPED_TRACE(f->name);
        // The name is the radio button's label, which must tell the buttons apart.
        EXPECT_TRUE(names.insert(f->name).second) << "a second row of this name";
        EXPECT_EQ(std::string(f->dialog.extension), f->name);
        EXPECT_EQ(std::string(f->dialog.pattern), std::string("*.") + f->name);
        testing::internal::CaptureStdout();
        dialog.answer = tmp.file(std::string("unit_") + f->name);
        EXPECT_TRUE(exportUnitMesh(*unit, 0.1, *f));
        dialog.answer = tmp.file(std::string("stage_") + f->name);
        EXPECT_EQ(exportStageMesh(stage, 0.1, *f), f->writeStage != nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(std::filesystem::exists(tmp.file(std::string("unit_") + f->name + "." + f->name)));
        EXPECT_EQ(std::filesystem::exists(tmp.file(std::string("stage_") + f->name + "." + f->name)),
                  f->writeStage != nullptr);
    }
    // The windows open on the first row: it is offered for every unit and for the stage.
    const ExportFormat& first = *exportFormats().front();
    EXPECT_TRUE(first.writeUnit && first.writeStage && !first.needsBones) << first.name;
}

// A row and its writer are all a format needs: the path comes completed with
// its extension, and a refused voxel size or a missing writer never reaches
// a dialog or a writer.
TEST_F(ExportFormatTest, ANewRowIsExportedByItsOwnWriter) {
    const ExportFormat obj = {"obj", {"save obj", "/model.obj", "*.obj", "obj format", "obj"},
                              recordUnit, nullptr, "voxel unit size [mm]", false, nullptr, 0, false};
    const auto unit = support::makeDefaultCube();
    const Stage stage = support::makeSampleStage();
    dialog.answer = tmp.file("out");
    EXPECT_TRUE(exportUnitMesh(*unit, 0.25, obj));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, tmp.file("out.obj"));
    EXPECT_EQ(calls[0].voxelSize, 0.25);
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].title, "save obj");

    EXPECT_FALSE(exportUnitMesh(*unit, 0.0, obj));
    EXPECT_FALSE(exportStageMesh(stage, 1.0, obj));
    EXPECT_EQ(unitMeshDialog(-1.0, obj), nullptr);
    EXPECT_EQ(stageMeshDialog(1.0, obj), nullptr);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(dialog.requests.size(), 1u);
}

// FNV-1a of a file's bytes; a COLLADA file's <created> and <modified> lines,
// which hold the time of writing, are left out.
uint64_t digest(const std::string& path) {
    const std::string bytes = support::readFileBytes(path);
    uint64_t h = 0xcbf29ce484222325ull;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        const std::string_view line(bytes.data() + at, end - at);
        at = end;
        if (path.ends_with(".dae") &&
            (line.find("<created>") != std::string_view::npos || line.find("<modified>") != std::string_view::npos))
            continue;
        for (unsigned char c : line) h = (h ^ c) * 0x100000001b3ull;
    }
    return h;
}

// The figure in every format, the sample stage as meshes and as a project
// file, and the figure's blueprint, byte for byte as the writers wrote them
// when these digests were taken.
TEST_F(ExportFormatTest, WritersKeepTheirBytes) {
    const auto figure = support::makeFigureUnit();
    const Stage stage = support::makeSampleStage();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(writeUnitMesh(tmp.file("figure.ply").c_str(), *figure, 0.5, kExportPly));
    ASSERT_TRUE(writeUnitMesh(tmp.file("figure.stl").c_str(), *figure, 0.5, kExportStl));
    ASSERT_TRUE(writeUnitMesh(tmp.file("figure.dae").c_str(), *figure, 0.05, kExportDae));
    ASSERT_TRUE(writeUnitMesh(tmp.file("figure.pmx").c_str(), *figure, 0.1, kExportPmx));
    ASSERT_TRUE(writeBlueprintSvg(tmp.file("figure.svg").c_str(), *figure, 594, 420, 2.0));
    ASSERT_TRUE(writeStageMesh(tmp.file("stage.ply").c_str(), stage, 0.5, kExportPly));
    ASSERT_TRUE(writeStageMesh(tmp.file("stage.stl").c_str(), stage, 0.5, kExportStl));
    ASSERT_NE(saveDocument(tmp.file("sample.zvr").c_str(), stage), nullptr);
    testing::internal::GetCapturedStdout();
    const std::pair<const char*, uint64_t> files[] = {
        {"figure.ply", 0x3de97ab550f9eae8ull},         {"figure.stl", 0x74adc51e27307953ull},
        {"figure.dae", 0xd66e8bb9bb88ea55ull},         {"figure_texture.png", 0xeefba09c8a47e65dull},
        {"figure.pmx", 0xea5985855f43e261ull},         {"figure_pmx_texture.png", 0x6f879e81e6e98004ull},
        {"figure.svg", 0xa38ffce502c03beeull},         {"stage.ply", 0xba60f79867f32c0bull},
        {"stage.stl", 0x3b177636bc53570bull},          {"sample.zvr", 0x460b0b68edb9f99eull},
    };
    for (const auto& [name, expected] : files)
        EXPECT_EQ(digest(tmp.file(name)), expected) << name << ": 0x" << std::hex << digest(tmp.file(name));
}

}  // namespace
