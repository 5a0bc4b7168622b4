/*
 * These tests write small voxel models to disk through the export entry point and read the files
 * back with independent readers. A scripted dialog stands in for the user: its answer, set before
 * an export, is a path without an extension or a cancel, and its request list shows whether a
 * dialog was opened at all. The files are then checked for counts, colours, positions, atlas names
 * and finite numbers. The refusal tests check instead that the call returns false and leaves no
 * file behind. Several tests go through the helper that silences standard output, while those that
 * read the output or use another folder call the exporter directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "document/Unit.h"
#include "document/ValueBounds.h"
#include "export/ColladaExport.h"
#include "export/ExportFormat.h"
#include "export/PlyMesh.h"
#include "export/PmxExport.h"
#include "export/StlMesh.h"
#include "export/UnitExport.h"
#include "support/ExportFixtures.h"
#include "support/ExternalReaders.h"
#include "support/PmxReader.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

namespace {

// gtest constructs a new fixture object for each test, so no test sees another's files, dialog
// answer or request count.
class UnitExportTest : public ::testing::Test {
protected:
    support::TempDir tmp;
    support::ScriptedDialog dialog;

    // Exports through the dialog to tmp/name, returning the result.
    bool exportTo(const Unit& unit, const std::string& name, double size, const ExportFormat& format) {
        // The answer has to be in place before the export asks for it. The name carries no
        // extension because the exporter adds its own: "voxel" becomes voxel.ply or voxel.stl.
        dialog.answer = tmp.file(name);
        // gtest allows one stdout capture at a time, so a test that is already capturing must call
        // exportUnitMesh directly instead of this helper.
        testing::internal::CaptureStdout();
        const bool ok = exportUnitMesh(unit, size, format);
        testing::internal::GetCapturedStdout();
        return ok;
    }
    // Returns void because it uses ASSERT macros. Those leave only this function, so a caller that
    // must stop on a failure has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    void expectOnlyFiniteNumbers(const Unit& unit, double size);
};

TEST_F(UnitExportTest, OneRedVoxel) {
    const int size[3] = {3, 3, 3}, at[3] = {1, 1, 1};
    auto unit = support::makeVoxelUnit(size, at, 255, 0, 0);
    ASSERT_TRUE(exportTo(*unit, "voxel", 1.0, kExportPly));
    const support::PlyFile ply = support::readPly(tmp.file("voxel.ply"));
    ASSERT_TRUE(ply.ok);
    // A cube has 8 corners, so this count also shows that faces share vertices; 12 is 6 sides of
    // two triangles.
    EXPECT_EQ(ply.vertexCount, 8);
    EXPECT_EQ(ply.faceCount, 12);
    for (const auto& f : ply.faces) {
        EXPECT_EQ(f[3], 255);
        EXPECT_EQ(f[4], 0);
        EXPECT_EQ(f[5], 0);
    }
    ASSERT_TRUE(exportTo(*unit, "voxel", 1.0, kExportStl));
    // Binary STL is an 80-byte header, a 4-byte count and 50 bytes per triangle: 84 + 12 * 50 =
    // 684.
    EXPECT_EQ(std::filesystem::file_size(tmp.file("voxel.stl")), 684u);
}

// PLY and STL show the merged model: hidden layers are left out and a
// layer's own transform does not move it.
TEST_F(UnitExportTest, MergedModelOnly) {
    const int size[3] = {4, 4, 4}, at[3] = {0, 0, 0};
    auto unit = support::makeVoxelUnit(size, at, 255, 0, 0);
    unit->addLayer(-1);
    // The far corner of the grid, away from the first voxel, so that this layer would add 8
    // vertices if hiding it had no effect.
    const int far[3] = {3, 3, 3};
    support::fillBox(*unit->layers.data[1], far, far, 5);
    unit->addLayer(-1);
    const int other[3] = {0, 3, 0};
    support::fillBox(*unit->layers.data[2], other, other, 5);
    // A shift this large would carry the voxel far outside the limit checked below if the export
    // applied it.
    unit->layers.data[2]->transform.pos = zq::Vec3(100, 0, 0);
    unit->setLayerVisible(1, false);
    // Meshing comes after the last edit, so that the mesh reflects the filled boxes, the shift and
    // the hidden layer.
    support::meshUnit(*unit);
    ASSERT_TRUE(exportTo(*unit, "merged", 2.0, kExportPly));
    const support::PlyFile ply = support::readPly(tmp.file("merged.ply"));
    ASSERT_TRUE(ply.ok);
    // The voxels at y = 0 and y = 3 do not touch, so they share no corner: 2 * 8 = 16.
    EXPECT_EQ(ply.vertexCount, 16);  // two voxels apart
    // The grid is centred on the origin, so its half width of 2 voxels times the size 2 gives the
    // limit of 4.
    for (const auto& v : ply.vertices)
        for (double c : v) EXPECT_LE(std::abs(c), 4.0);  // within the 4-voxel grid, times 2
}

TEST_F(UnitExportTest, DefaultCubeLoadsInAssimp) {
    auto unit = support::makeDefaultCube();
    ASSERT_TRUE(exportTo(*unit, "cube", 0.1, kExportPly));
    ASSERT_TRUE(exportTo(*unit, "cube", 0.1, kExportStl));
    ASSERT_TRUE(exportTo(*unit, "cube", 0.1, kExportDae));
    // 16 by 16 voxel squares on 6 sides, two triangles each: 3072.
    const int faces = 16 * 16 * 6 * 2;
    const support::PlyFile ply = support::readPly(tmp.file("cube.ply"));
    ASSERT_TRUE(ply.ok);
    EXPECT_EQ(ply.faceCount, faces);
    // The lattice points on the surface, each counted once: all 17 * 17 * 17 corners less the 15 *
    // 15 * 15 inside, 4913 - 3375 = 1538.
    EXPECT_EQ(ply.vertexCount, 17 * 17 * 17 - 15 * 15 * 15);
    // The checks above need no outside program, so they run before the tool is asked for.
    REQUIRE_TOOL("assimp");
    const support::AssimpInfo p = support::assimpInfo(tmp.file("cube.ply"));
    const support::AssimpInfo s = support::assimpInfo(tmp.file("cube.stl"));
    const support::AssimpInfo d = support::assimpInfo(tmp.file("cube.dae"));
    EXPECT_TRUE(p.loaded && s.loaded && d.loaded) << p.output << s.output << d.output;
    EXPECT_EQ(p.vertices, ply.vertexCount);
    // STL has no shared vertices, so each triangle brings three of its own: 3 * 3072 = 9216. The
    // COLLADA file loads with the same count.
    EXPECT_EQ(s.vertices, 3 * faces);
    EXPECT_EQ(d.vertices, 3 * faces);
    for (const support::AssimpInfo* i : {&p, &s, &d}) {
        EXPECT_EQ(i->faces, faces);
        EXPECT_EQ(i->bones, 0);
    }
    // PLY and STL keep the cube where it lies in the layer; COLLADA stands
    // the unit's box (the whole 48-voxel layer) on y = 0.
    for (int k = 0; k < 3; ++k) {
        // The cube fills voxels 16 to 32 of 48. Measured from the middle at 24, that is -8 to 8,
        // or -0.8 to 0.8 at size 0.1.
        EXPECT_NEAR(p.min[k], -0.8, 1e-5);
        EXPECT_NEAR(p.max[k], 0.8, 1e-5);
        EXPECT_NEAR(s.min[k], -0.8, 1e-5);
    }
    // Measured from the bottom of the layer instead, voxels 16 to 32 at size 0.1 give 1.6 to 3.2.
    EXPECT_NEAR(d.min[1], 1.6, 1e-5);
    EXPECT_NEAR(d.max[1], 3.2, 1e-5);
}

// COLLADA and PMX exports of one name each keep an atlas of their own, in
// either order: the texture each file names is the one it was written with
// (the same bytes as when exported alone), and the later export never
// touches the earlier one's files.
TEST_F(UnitExportTest, ColladaAndPmxOfOneNameKeepTheirOwnAtlas) {
    auto unit = support::makeFigureUnit();
    // Each format alone, in a folder of its own: the atlas it should read.
    std::map<const ExportFormat*, std::string> alone;
    // The map is keyed by the address of the format object, so the lookups further down must use
    // the same global objects.
    for (const ExportFormat* format : {&kExportDae, &kExportPmx}) {
        support::TempDir own;
        dialog.answer = own.file("robot");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(exportUnitMesh(*unit, 0.1, *format));
        testing::internal::GetCapturedStdout();
        const char* atlas = format == &kExportDae ? "robot_texture.png" : "robot_pmx_texture.png";
        alone[format] = support::readFileBytes(own.file(atlas));
        ASSERT_FALSE(alone[format].empty());
    }
    // If both atlases held the same bytes, the comparisons below could not tell a swapped texture
    // from the right one.
    ASSERT_NE(alone[&kExportDae], alone[&kExportPmx]) << "the two atlases differ in height";

    for (const auto& order : {std::vector<const ExportFormat*>{&kExportPmx, &kExportDae}, std::vector<const ExportFormat*>{&kExportDae, &kExportPmx}}) {
        SCOPED_TRACE(order[0] == &kExportDae ? "dae first" : "pmx first");
        support::TempDir dir;
        // Contents of the folder after the first export, keyed by file name, to be compared once
        // the second has run.
        std::map<std::string, std::string> firstFiles;
        for (size_t k = 0; k < order.size(); ++k) {
            dialog.answer = dir.file("robot");
            testing::internal::CaptureStdout();
            ASSERT_TRUE(exportUnitMesh(*unit, 0.1, *order[k]));
            testing::internal::GetCapturedStdout();
            if (k == 0)
                for (const auto& e : std::filesystem::directory_iterator(dir.path()))
                    firstFiles[e.path().filename().string()] = support::readFileBytes(e.path().string());
        }
        for (const auto& [name, bytes] : firstFiles) EXPECT_EQ(support::readFileBytes(dir.file(name)), bytes) << name;

        // The texture is opened below by the name the file itself gives, so a wrong reference
        // fails even when the right image is also in the folder.
        const std::string daeAtlas = support::elementText(support::readFileBytes(dir.file("robot.dae")), "init_from");
        const support::PmxModel pmx = support::readPmx(support::readFileBytes(dir.file("robot.pmx")));
        ASSERT_TRUE(pmx.ok) << pmx.error;
        ASSERT_EQ(pmx.textures.size(), 1u);
        EXPECT_EQ(daeAtlas, "robot_texture.png");
        EXPECT_EQ(pmx.textures[0], "robot_pmx_texture.png");
        EXPECT_EQ(support::readFileBytes(dir.file(daeAtlas)), alone[&kExportDae]);
        EXPECT_EQ(support::readFileBytes(dir.file(pmx.textures[0])), alone[&kExportPmx]);
    }
}

TEST_F(UnitExportTest, SkinnedUnitAsCollada) {
    auto unit = support::makeFigureUnit();
    ASSERT_TRUE(exportTo(*unit, "figure", 0.05, kExportDae));
    EXPECT_TRUE(std::filesystem::exists(tmp.file("figure_texture.png")));
    REQUIRE_TOOL("assimp");
    const support::AssimpInfo d = support::assimpInfo(tmp.file("figure.dae"));
    EXPECT_TRUE(d.loaded) << d.output;
    EXPECT_GT(d.bones, 0);
}

TEST_F(UnitExportTest, RefusalsAndCancel) {
    auto unit = support::makeDefaultCube();
    dialog.answer = tmp.file("x");
    // One capture spans the whole test, because the final check is that neither a refusal nor a
    // cancel prints anything.
    testing::internal::CaptureStdout();
    const ExportFormat none = {"none", kExportPly.dialog, nullptr, nullptr, "", false, nullptr, 0, false, false};
    EXPECT_FALSE(exportUnitMesh(*unit, 1.0, none));
    // NaN needs its own case: it compares false with everything, so a plain test for size <= 0
    // would let it through.
    for (double size : {0.0, -2.0, std::nan("")})
        EXPECT_FALSE(exportUnitMesh(*unit, size, kExportPly));
    // The dialog had a valid answer ready, so zero requests shows that a bad format or size is
    // refused before the user is asked.
    EXPECT_EQ(dialog.requests.size(), 0u);
    // From here on the dialog answers as if the user had cancelled.
    dialog.answer = std::nullopt;
    for (const ExportFormat* format : exportFormats()) EXPECT_FALSE(exportUnitMesh(*unit, 1.0, *format));
    EXPECT_EQ(dialog.requests.size(), exportFormats().size()) << "one dialog for every format";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(UnitExportTest, UnopenableFileIsAFailure) {
    auto unit = support::makeDefaultCube();
    // This folder is never created, so a file inside it cannot be opened.
    const std::string dir = tmp.file("missing");
    for (const ExportFormat* format : {&kExportPly, &kExportStl}) {
        dialog.answer = dir + "/cube";
        testing::internal::CaptureStdout();
        EXPECT_FALSE(exportUnitMesh(*unit, 1.0, *format));
        const std::string out = testing::internal::GetCapturedStdout();
        // rfind with start position 0 can match only at the very beginning, which makes this a
        // test for the prefix.
        EXPECT_EQ(out.rfind("file error ", 0), 0u) << out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

// Whether a text holds a number that is not finite ("nan", "inf", "-INF"...).
bool spellsNonFinite(const std::string& text) {
    // The word must start with nan or inf, after an optional sign: "1 -nan" matches and "banana"
    // does not. Nothing is required after it, so "infinity" matches too.
    static const std::regex word("(^|[^A-Za-z0-9_])[-+]?(nan|inf)", std::regex::icase);
    return std::regex_search(text, word);
}

bool finite(const std::array<float, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The figure with every placement and bone at the largest values a
// document holds.
std::shared_ptr<Unit> figureAtTheBounds() {
    auto unit = support::makeFigureUnit();
    const float c = float(ValueBounds::kMaxCoordinate), s = float(ValueBounds::kMaxScale);
    for (int k = 0; k < unit->layers.count(); ++k) {
        zq::Transform& t = unit->layers.data[k]->transform;
        // Signs alternate between the axes here and in the scale, so both ends of the range are
        // used and the layers are mirrored in y.
        t.pos = zq::Vec3(c, -c, c);
        t.rot = zq::Vec3(45, 1e30, -45);
        t.scale = zq::Vec3(s, -s, s);
    }
    const zq::Mem1<Bone*> bones = unit->skeleton.bones();
    for (int i = 0; i < bones.count(); ++i) {
        Bone& b = *bones.data[i];
        // Root bones keep their own position; only the offset from a parent is pushed to the
        // limit.
        if (b.parent) b.pos = zq::Vec3(c, -c, c);
        // The z sign follows the index, -c for bone 0 and c for bone 1, so neighbouring bones
        // point different ways.
        b.vec = zq::Vec3(-c, c, i % 2 ? c : -c);
        for (int j = 0; j < b.ik.count(); ++j) {
            b.ik.data[j].lock = true;
            b.ik.data[j].max = zq::Vec3(1e30f, 180, 0);
        }
    }
    // Runs last, so that the mesh is built from the extreme placements.
    support::meshUnit(*unit);
    return unit;
}

// Every format written at voxel size `size`: every number in every file finite.
void UnitExportTest::expectOnlyFiniteNumbers(const Unit& unit, double size) {
    ASSERT_TRUE(exportTo(unit, "b", size, kExportPly));
    const support::PlyFile ply = support::readPly(tmp.file("b.ply"));
    ASSERT_TRUE(ply.ok);
    // One infinite or NaN term makes the sum non-finite, since even inf plus -inf is NaN.
    for (const auto& v : ply.vertices) ASSERT_TRUE(std::isfinite(v[0] + v[1] + v[2]));
    EXPECT_FALSE(spellsNonFinite(support::readFileBytes(tmp.file("b.ply"))));

    ASSERT_TRUE(exportTo(unit, "b", size, kExportStl));
    const std::string stl = support::readFileBytes(tmp.file("b.stl"));
    // Without this, a file with no triangles would skip the loop below and pass.
    ASSERT_GT(stl.size(), 84u);
    // Each 50-byte record holds 12 floats, the normal and three corners, followed by a 2-byte
    // attribute that is not checked.
    for (size_t at = 84; at + 50 <= stl.size(); at += 50)
        for (int k = 0; k < 12; ++k) {
            float f;
            // Copied rather than read through a float pointer because records are not 4-byte
            // aligned: the second starts at byte 134.
            std::memcpy(&f, stl.data() + at + 4 * k, 4);
            ASSERT_TRUE(std::isfinite(f)) << "triangle " << (at - 84) / 50 << " number " << k;
        }

    ASSERT_TRUE(exportTo(unit, "b", size, kExportDae));
    EXPECT_FALSE(spellsNonFinite(support::readFileBytes(tmp.file("b.dae"))));

    ASSERT_TRUE(exportTo(unit, "b", size, kExportPmx));
    // PMX is binary, so a search for words would prove nothing and the parsed fields are checked
    // one by one.
    const support::PmxModel pmx = support::readPmx(support::readFileBytes(tmp.file("b.pmx")));
    ASSERT_TRUE(pmx.ok) << pmx.error;
    for (const support::PmxVertex& v : pmx.vertices) {
        ASSERT_TRUE(finite(v.position) && finite(v.normal) && finite(v.c));
        ASSERT_TRUE(std::isfinite(v.uv[0] + v.uv[1] + v.weight));
    }
    for (const support::PmxBone& b : pmx.bones) {
        EXPECT_TRUE(finite(b.position) && finite(b.tailOffset)) << b.name;
        for (const support::PmxIkLink& l : b.links)
            for (float f : l.limits) EXPECT_TRUE(std::isfinite(f)) << b.name;
    }
}

TEST_F(UnitExportTest, DocumentsAtTheBoundsExportOnlyFiniteNumbers) {
    const std::shared_ptr<Unit> unit = figureAtTheBounds();
    // Confirms that the figure is still within the bounds, so a failed export below cannot be
    // blamed on a refused document.
    ASSERT_TRUE(ValueBounds::unit(*unit));
    expectOnlyFiniteNumbers(*unit, 1e6);
}

// The voxel size has no bound of its own: any size at which the figure's
// numbers stay finite in single precision is written (for a unit with
// bones, pmx and dae also keep squared lengths finite); beyond, no format
// writes anything.
TEST_F(UnitExportTest, AnyVoxelSizeThatKeepsTheNumbersFiniteIsWritten) {
    const std::shared_ptr<Unit> unit = support::makeFigureUnit();
    for (const double size : {1e7, 1e12, 1e15}) {
        SCOPED_TRACE(size);
        // Stops at the first size that fails; later sizes would overwrite its files, which share
        // one name.
        ASSERT_NO_FATAL_FAILURE(expectOnlyFiniteNumbers(*unit, size));
    }
    std::filesystem::remove_all(tmp.path());
    std::filesystem::create_directories(tmp.path());
    // The plain formats, which square no length, write 1e17 too.
    for (const ExportFormat* format : {&kExportPly, &kExportStl}) {
        SCOPED_TRACE(format->name);
        EXPECT_TRUE(exportTo(*unit, "near", 1e17, *format));
    }
    // The emptiness checks below need a clean folder. remove_all deletes the folder itself as
    // well, so it is created again.
    std::filesystem::remove_all(tmp.path());
    std::filesystem::create_directories(tmp.path());
    // A float ends near 3.4e38, so 1e37 overflows once a coordinate passes about 34 voxels, while
    // 1e300 does not fit even by itself.
    for (const double size : {1e37, 1e300}) {
        for (const ExportFormat* format : exportFormats()) {
            SCOPED_TRACE(std::to_string(size) + " " + format->name);
            EXPECT_FALSE(exportTo(*unit, "far", size, *format));
            EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
        }
    }
}

// What a damaged file could hold is refused whole: no file is written.
TEST_F(UnitExportTest, DocumentsBeyondTheBoundsAreNotExported) {
    // Each case damages one value. 3e38 is still a finite float, so these cases cover values that
    // are merely too large as well as an infinite one.
    struct Case {
        const char* what;
        std::function<void(Unit&)> set;
    } cases[] = {
        {"layer scaled 3e38", [](Unit& u) { u.layers.data[0]->transform.scale = zq::Vec3(3e38f, 3e38f, 3e38f); }},
        {"bone vector 3e38", [](Unit& u) { u.skeleton.bones().data[1]->vec = zq::Vec3(3e38f, 0, 0); }},
        {"bone offset infinite",
         [](Unit& u) { u.skeleton.bones().data[2]->pos.y = std::numeric_limits<float>::infinity(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new figure for each case keeps the damage of one from causing the refusal of the next.
        const std::shared_ptr<Unit> unit = support::makeFigureUnit();
        c.set(*unit);
        for (const ExportFormat* format : exportFormats()) {
            // The size is ordinary and the dialog gives a usable path, so the refusal can come
            // only from the document.
            EXPECT_FALSE(exportTo(*unit, "far", 1.0, *format)) << "format " << format->name;
            EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "format " << format->name;
        }
    }
}

}  // namespace
