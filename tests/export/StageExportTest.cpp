#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "document/Stage.h"
#include "document/ValueBounds.h"
#include "export/ColladaExport.h"
#include "export/ExportFormat.h"
#include "export/FiniteExport.h"
#include "export/PlyMesh.h"
#include "export/PmxExport.h"
#include "export/StageExport.h"
#include "export/StlMesh.h"
#include "support/ExportFixtures.h"
#include "support/ExternalReaders.h"
#include "support/SampleStage.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

namespace {

// Every save dialog is answered by `dialog`.
class StageExportTest : public ::testing::Test {
protected:
    support::TempDir tmp;
    support::ScriptedDialog dialog;

    // A stage of one layout of unit, placed by the transform.
    static Stage stageOf(const std::shared_ptr<Unit>& unit, const zq::Transform& t) {
        Stage s;
        s.units.data[0] = unit;
        s.insertLayout(-1);
        s.layout(0)->unit = unit;
        s.layout(0)->transform = t;
        return s;
    }

    support::PlyFile exportPly(const Stage& s, double voxelSize) {
        const std::string path = tmp.file("stage.ply");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(writeStageMesh(path.c_str(), s, voxelSize, kExportPly));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open w [" + path + "]\n");
        return support::readPly(path);
    }
};

struct Bounds {
    double min[3], max[3];
};

Bounds boundsOf(const support::PlyFile& ply) {
    Bounds b{{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
    for (const auto& v : ply.vertices)
        for (int k = 0; k < 3; ++k) {
            b.min[k] = std::min(b.min[k], v[k]);
            b.max[k] = std::max(b.max[k], v[k]);
        }
    return b;
}

// The unit stands on the layout: its height drops by ceilf(box min y * scale
// y), measured in the unit's own space, also when the layout is turned.
TEST_F(StageExportTest, HeightCorrection) {
    struct Case {
        int size[3];
        float layerY;          // the layer's own height
        zq::Vec3 scale, rot;   // the layout's
        Bounds expected;       // of the one voxel at grid (0, 0, 0)
    };
    const Case cases[] = {
        // box min y -24.5, raised by 24
        {{1, 49, 1}, 0, zq::Vec3(1, 1, 1), zq::Vec3(0, 0, 0), {{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}}},
        // box min y 3.2 at scale 2 (6.4): lowered by 7
        {{1, 1, 1}, 3.7f, zq::Vec3(1, 2, 1), zq::Vec3(0, 0, 0), {{-0.5, -0.6, -0.5}, {0.5, 1.4, 0.5}}},
        // box min y -3: raised by exactly 3
        {{1, 6, 1}, 0, zq::Vec3(1, 1, 1), zq::Vec3(0, 0, 0), {{-0.5, 0, -0.5}, {0.5, 1, 0.5}}},
        // the same turned 90 degrees about z: still raised by 3
        {{1, 6, 1}, 0, zq::Vec3(1, 1, 1), zq::Vec3(0, 0, 90), {{2, 2.5, -0.5}, {3, 3.5, 0.5}}},
    };
    for (const Case& c : cases) {
        const int at[3] = {0, 0, 0};
        auto unit = support::makeVoxelUnit(c.size, at, 10, 20, 30);
        unit->layers.data[0]->transform.pos.y = c.layerY;
        unit->layers.data[0]->updateMesh(*unit);
        zq::Transform t;
        t.scale = c.scale;
        t.rot = c.rot;
        const support::PlyFile ply = exportPly(stageOf(unit, t), 1.0);
        ASSERT_TRUE(ply.ok);
        ASSERT_EQ(ply.vertexCount, 8);
        const Bounds b = boundsOf(ply);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.min[k], c.expected.min[k], 1e-5) << "axis " << k << ", layer y " << c.layerY;
            EXPECT_NEAR(b.max[k], c.expected.max[k], 1e-5) << "axis " << k << ", layer y " << c.layerY;
        }
    }
}

// Every coordinate is multiplied by the voxel size; a corner at (1, 2, 3)
// after placement is written as 10 20 30 with a size of 10.
TEST_F(StageExportTest, VoxelSizeScalesEverything) {
    const int size[3] = {1, 1, 1}, at[3] = {0, 0, 0};
    auto unit = support::makeVoxelUnit(size, at, 10, 20, 30);
    zq::Transform t;
    t.pos = zq::Vec3(0.5, 1.5, 2.5);  // lifted by 0: the corner (0.5, 0.5, 0.5) lands on (1, 2, 3)
    const support::PlyFile ply = exportPly(stageOf(unit, t), 10.0);
    ASSERT_TRUE(ply.ok);
    bool found = false;
    for (const auto& v : ply.vertices) found = found || (v[0] == 10.0 && v[1] == 20.0 && v[2] == 30.0);
    EXPECT_TRUE(found);
    for (const auto& f : ply.faces) {
        EXPECT_EQ(f[3], 10);
        EXPECT_EQ(f[4], 20);
        EXPECT_EQ(f[5], 30);
    }
}

// Welding works in voxel units before the scaling: the smallest voxel size
// the format takes keeps every distinct corner.
TEST_F(StageExportTest, SmallVoxelSizeMergesNoDistinctCorners) {
    Stage s = support::makeSampleStage();
    const support::PlyFile unitSize = exportPly(s, 1.0);
    const support::PlyFile tiny = exportPly(s, stageExportSizes(s, kExportPly).min);
    ASSERT_TRUE(unitSize.ok && tiny.ok);
    EXPECT_EQ(tiny.vertexCount, unitSize.vertexCount);
    EXPECT_EQ(tiny.faces, unitSize.faces);
}

// Layers and layouts never share vertices: two layouts of one unit at one
// place give every vertex and face twice.
TEST_F(StageExportTest, LayoutsAreNeverWeldedTogether) {
    const int size[3] = {3, 3, 3}, at[3] = {1, 1, 1};
    auto unit = support::makeVoxelUnit(size, at, 1, 2, 3);
    Stage s = stageOf(unit, zq::Transform());
    const support::PlyFile one = exportPly(s, 1.0);
    s.insertLayout(-1);
    *s.layout(1) = *s.layout(0);
    const support::PlyFile two = exportPly(s, 1.0);
    EXPECT_EQ(one.vertexCount, 8);
    EXPECT_EQ(one.faceCount, 12);
    EXPECT_EQ(two.vertexCount, 16);
    EXPECT_EQ(two.faceCount, 24);
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(two.faces[size_t(12 + i)][k], one.faces[size_t(i)][k] + 8);
}

// The sample stage: three units with turned and scaled layouts and hidden
// layers. Faces are those of the visible layers; other readers load both files.
TEST_F(StageExportTest, SampleStageLoadsInAssimp) {
    Stage s = support::makeSampleStage();
    int faces = 0;
    for (int i = 0; i < s.layouts.count(); ++i) {
        const Unit& u = *s.layouts.data[i].unit;
        for (int k = 0; k < u.layers.count(); ++k)
            if (u.isLayerVisible(k)) faces += u.layers.data[k]->mesh->triangleCount();
    }
    ASSERT_GT(faces, 0);
    const std::string ply = tmp.file("sample.ply"), stl = tmp.file("sample.stl");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writeStageMesh(ply.c_str(), s, 0.5, kExportPly));
    EXPECT_TRUE(writeStageMesh(stl.c_str(), s, 0.5, kExportStl));
    testing::internal::GetCapturedStdout();
    const support::PlyFile read = support::readPly(ply);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.faceCount, faces);
    EXPECT_EQ(std::filesystem::file_size(stl), 84u + 50u * unsigned(faces));

    REQUIRE_TOOL("assimp");
    const support::AssimpInfo p = support::assimpInfo(ply);
    EXPECT_TRUE(p.loaded) << p.output;
    EXPECT_EQ(p.vertices, read.vertexCount);
    EXPECT_EQ(p.faces, faces);
    const support::AssimpInfo t = support::assimpInfo(stl);
    EXPECT_TRUE(t.loaded) << t.output;
    EXPECT_EQ(t.vertices, 3 * faces);
    EXPECT_EQ(t.faces, faces);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(t.min[k], p.min[k], 1e-5);
        EXPECT_NEAR(t.max[k], p.max[k], 1e-5);
    }
}

TEST_F(StageExportTest, NothingVisibleGivesEmptyFiles) {
    Stage none;  // no layouts
    const int size[3] = {2, 2, 2}, at[3] = {0, 0, 0};
    auto unit = support::makeVoxelUnit(size, at, 1, 2, 3);
    unit->setLayerVisible(0, false);
    const Stage hidden = stageOf(unit, zq::Transform());
    for (const Stage* s : {static_cast<const Stage*>(&none), &hidden}) {
        const support::PlyFile ply = exportPly(*s, 1.0);
        EXPECT_TRUE(ply.ok);
        EXPECT_EQ(ply.vertexCount, 0);
        EXPECT_EQ(ply.faceCount, 0);
        const std::string stl = tmp.file("empty.stl");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(writeStageMesh(stl.c_str(), *s, 1.0, kExportStl));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::filesystem::file_size(stl), 84u);
    }
}

// The dialog's answer is completed with the extension; a bad format or voxel
// size is refused before any dialog; a cancel writes and prints nothing.
TEST_F(StageExportTest, DialogAndRefusals) {
    const Stage s = support::makeSampleStage();
    dialog.answer = tmp.file("chosen");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(exportStageMesh(s, 1.0, kExportStl));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open wb [" + tmp.file("chosen.stl") + "]\n");
    EXPECT_EQ(dialog.requests.size(), 1u);

    dialog.requests.clear();
    testing::internal::CaptureStdout();
    const ExportFormat none = {"none", kExportPly.dialog, nullptr, nullptr, "", false, nullptr, 0, false, false};
    for (const ExportFormat* format : {&kExportDae, &kExportPmx, &none})
        EXPECT_FALSE(exportStageMesh(s, 1.0, *format));
    for (double size : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(exportStageMesh(s, size, kExportPly));
    dialog.answer = std::nullopt;
    EXPECT_FALSE(exportStageMesh(s, 1.0, kExportPly));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dialog.requests.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("chosen.ply")));
}

TEST_F(StageExportTest, UnopenableFileIsAFailure) {
    const Stage s = support::makeSampleStage();
    dialog.answer = tmp.file("missing/stage");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(exportStageMesh(s, 1.0, kExportPly));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file error w [" + tmp.file("missing/stage.ply") + "]\n");
}

// Layouts and layers at the largest values a document holds, exported at
// a voxel size of a million: every number finite. Beyond them, nothing is
// written.
TEST_F(StageExportTest, StagesAtTheBoundsExportOnlyFiniteNumbers) {
    const float c = float(ValueBounds::kMaxCoordinate), k = float(ValueBounds::kMaxScale);
    Stage s = support::makeSampleStage();
    support::meshStage(s);
    for (int i = 0; i < s.units.count(); ++i)
        for (int j = 0; j < s.units.data[i]->layers.count(); ++j) {
            zq::Transform& t = s.units.data[i]->layers.data[j]->transform;
            t = {};
            t.pos = zq::Vec3(-c, c, c);
            t.scale = zq::Vec3(k, k, -k);
            t.rot = zq::Vec3(30, -1e30, 45);
        }
    ASSERT_GT(s.layouts.count(), 0);
    for (int i = 0; i < s.layouts.count(); ++i) {
        zq::Transform& t = s.layout(i)->transform;
        t.pos = zq::Vec3(c, -c, i % 2 ? c : -c);
        t.rot = zq::Vec3(0, 45, 1e30);
        t.scale = zq::Vec3(k, k, k);
    }
    ASSERT_TRUE(ValueBounds::stage(s));
    const double size = 1e6;
    const support::PlyFile ply = exportPly(s, size);
    ASSERT_TRUE(ply.ok);
    ASSERT_GT(ply.vertices.size(), 0u);
    for (const auto& v : ply.vertices) ASSERT_TRUE(std::isfinite(v[0] + v[1] + v[2]));

    const std::string path = tmp.file("stage.stl");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(writeStageMesh(path.c_str(), s, size, kExportStl));
    testing::internal::GetCapturedStdout();
    const std::string stl = support::readFileBytes(path);
    ASSERT_GT(stl.size(), 84u);
    for (size_t at = 84; at + 50 <= stl.size(); at += 50)
        for (int n = 0; n < 12; ++n) {
            float f;
            std::memcpy(&f, stl.data() + at + 4 * n, 4);
            ASSERT_TRUE(std::isfinite(f)) << "triangle " << (at - 84) / 50 << " number " << n;
        }

    for (const float far : {3e38f, 1e20f, 1001.0f}) {
        SCOPED_TRACE(far);
        Stage beyond = s;
        beyond.layout(0)->transform.scale = zq::Vec3(far, far, far);
        for (const ExportFormat* format : {&kExportPly, &kExportStl}) {
            const std::string name = tmp.file(std::string("far.") + format->name);
            testing::internal::CaptureStdout();
            EXPECT_FALSE(writeStageMesh(name.c_str(), beyond, 1.0, *format));
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_FALSE(std::filesystem::exists(name));
        }
    }
}

}  // namespace
