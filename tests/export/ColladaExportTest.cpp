#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/Stage.h"
#include "document/Unit.h"
#include "export/ColladaExport.h"
#include "export/ExportFormat.h"
#include "export/PlyMesh.h"
#include "export/StageExport.h"
#include "export/TriangleAtlas.h"
#include "support/ExportFixtures.h"
#include "support/ExternalReaders.h"
#include "support/TempDir.h"

namespace {

using Point = std::array<double, 3>;

int visibleTriangles(const Unit& u) {
    int n = 0;
    for (int k = 0; k < u.layers.count(); ++k)
        if (u.isLayerVisible(k)) n += u.layers.data[k]->mesh->triangleCount();
    return n;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The rest position of every joint node (by its number): the translations
// of the armature node and of every joint node on the way down, added up.
std::map<int, Point> jointPositions(const std::string& dae) {
    std::map<int, Point> joints;
    std::vector<std::pair<size_t, Point>> stack;  // indent of an open node, its position
    std::istringstream in(dae);
    std::string line;
    bool pending = false;
    size_t pendingIndent = 0;
    int pendingJoint = -1;
    while (std::getline(in, line)) {
        const size_t indent = line.find_first_not_of(' ');
        const size_t node = line.find("<node id=\"armature");
        if (node != std::string::npos) {
            while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
            pending = true;
            pendingIndent = indent;
            const std::string joint = "<node id=\"armature_bone";
            pendingJoint = line.compare(node, joint.size(), joint) == 0 ? std::stoi(line.substr(node + joint.size())) : -1;
        } else if (pending && line.find("<matrix") != std::string::npos) {
            const std::vector<double> m = support::numbers(line.substr(line.find('>') + 1));
            Point p = stack.empty() ? Point{0, 0, 0} : stack.back().second;
            p[0] += m.at(3), p[1] += m.at(7), p[2] += m.at(11);
            stack.push_back({pendingIndent, p});
            if (pendingJoint >= 0) joints[pendingJoint] = p;
            pending = false;
        }
    }
    return joints;
}

class ColladaExportTest : public ::testing::Test {
protected:
    support::TempDir tmp;

    // Exports to path, expecting success and the one open line; returns the text.
    std::string exportDae(const Unit& unit, const std::string& path, double size) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(exportCollada(path.c_str(), unit, size));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open w [" + path + "]\n");
        return support::readFileBytes(path);
    }

    static void expectValid(const std::string& path) {
        if (!support::toolAvailable("xmllint")) return;
        const support::ToolRun run = support::validateCollada(path);
        EXPECT_EQ(run.status, 0) << run.output;
    }
};

TEST_F(ColladaExportTest, UnitWithoutBonesHasNoControllerOrArmature) {
    auto unit = std::make_shared<Unit>();
    const int lo[3] = {10, 0, 10}, hi[3] = {12, 3, 12};
    support::fillBox(*unit->layers.data[0], lo, hi, 4);
    support::meshUnit(*unit);
    const std::string path = tmp.file("plain.dae");
    const std::string dae = exportDae(*unit, path, 1.0);
    EXPECT_EQ(dae.find("library_controllers"), std::string::npos);
    EXPECT_EQ(dae.find("armature"), std::string::npos);
    EXPECT_NE(dae.find("<instance_geometry url=\"#model-mesh\" name=\"model\">"), std::string::npos);
    EXPECT_NE(dae.find("<bind_vertex_input semantic=\"model-mesh-map-0\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>"),
              std::string::npos);
    expectValid(path);
    REQUIRE_TOOL("assimp");
    const support::AssimpInfo info = support::assimpInfo(path);
    EXPECT_TRUE(info.loaded) << info.output;
    EXPECT_EQ(info.faces, visibleTriangles(*unit));
    EXPECT_EQ(info.bones, 0);
    EXPECT_NEAR(info.min[1], 0.0, 1e-6);  // the lowest voxel rests on y = 0
}

// The human template on a figure with a hidden layer, a turned and scaled
// layer and bone names with blanks and markup characters.
TEST_F(ColladaExportTest, SkinnedFigureIsValidAndConsistent) {
    auto unit = support::makeFigureUnit();
    const std::string path = tmp.file("figure.dae");
    const std::string dae = exportDae(*unit, path, 0.05);
    const int T = visibleTriangles(*unit);

    const std::vector<double> positions =
        support::numbers(support::elementText(dae, "float_array id=\"model-mesh-positions-array\""));
    ASSERT_EQ(positions.size() % 3, 0u);
    const int P = int(positions.size() / 3);

    const std::string namesTag = "Name_array id=\"armature-skin-joints-array\" count=\"18\"";
    const std::vector<std::string> names = words(support::elementText(dae, namesTag));
    ASSERT_EQ(names.size(), 18u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 18u);
    EXPECT_EQ(names[2], "neck__x_");
    EXPECT_EQ(names[3], "Head__top___a_b_");
    EXPECT_EQ(names[11], "Hand_L_2");  // "Hand L" meets the real Hand_L
    for (size_t k = 0; k < names.size(); ++k)
        EXPECT_NE(dae.find("name=\"" + names[k] + "\" sid=\"" + names[k] + "\" type=\"JOINT\""), std::string::npos);

    // One vcount per position; two v integers per weight; weights of a vertex add to 1.
    EXPECT_NE(dae.find("<vertex_weights count=\"" + std::to_string(P) + "\">"), std::string::npos);
    const std::vector<double> vcount = support::numbers(support::elementText(dae, "vcount"));
    const std::vector<double> v = support::numbers(support::elementText(dae, "v>"));
    const std::vector<double> weights =
        support::numbers(support::elementText(dae, "float_array id=\"armature-skin-weights-array\""));
    ASSERT_EQ(int(vcount.size()), P);
    size_t pairs = 0;
    std::set<int> usedJoints;
    for (double c : vcount) {
        double sum = 0;
        for (int k = 0; k < int(c); ++k, ++pairs) {
            ASSERT_LT(2 * pairs + 1, v.size());
            usedJoints.insert(int(v[2 * pairs]));
            EXPECT_LT(v[2 * pairs], 18);
            sum += weights.at(size_t(v[2 * pairs + 1]));
        }
        if (c > 0) {
            EXPECT_NEAR(sum, 1.0, 1e-6);
        }
    }
    EXPECT_EQ(2 * pairs, v.size());

    // The atlas: beside the file, one block per triangle.
    EXPECT_EQ(support::elementText(dae, "init_from"), "figure_texture.png");
    EXPECT_NE(dae.find("<float_array id=\"model-mesh-map-0-array\" count=\"" + std::to_string(2 * T) + "\">"),
              std::string::npos);
    const std::string png = support::readFileBytes(tmp.file("figure_texture.png"));
    ASSERT_GT(png.size(), 24u);
    const int height = (unsigned char)png[20] << 24 | (unsigned char)png[21] << 16 | (unsigned char)png[22] << 8 |
                       (unsigned char)png[23];
    EXPECT_EQ(height, atlasHeight(T));

    expectValid(path);
    if (support::toolAvailable("pngcheck")) {
        const support::ToolRun check = support::pngcheck(tmp.file("figure_texture.png"));
        EXPECT_EQ(check.status, 0) << check.output;
    }
    REQUIRE_TOOL("assimp");
    const support::AssimpInfo info = support::assimpInfo(path);
    EXPECT_TRUE(info.loaded) << info.output;
    EXPECT_EQ(info.faces, T);
    EXPECT_EQ(info.vertices, 3 * T);
    EXPECT_EQ(info.bones, int(usedJoints.size()));
    EXPECT_EQ(info.bones, 18);
    EXPECT_NEAR(info.min[1], 0.0, 1e-6);
}

// Each joint's rest position (down the node chain from the armature node)
// is the inverse of its bind pose, which is the bone's head in export space;
// a root with an offset of its own moves both alike.
TEST_F(ColladaExportTest, JointRestPositionsMatchTheBindPoses) {
    auto unit = support::makeFigureUnit();
    unit->skeleton.root.pos = zq::Vec3(1.5, -2.0, 0.75);
    const double size = 0.25;
    const std::string dae = exportDae(*unit, tmp.file("rest.dae"), size);
    const std::map<int, Point> rest = jointPositions(dae);
    const std::vector<double> poses =
        support::numbers(support::elementText(dae, "float_array id=\"armature-skin-bind_poses-array\""));
    const zq::Mem1<Bone*> bones = unit->skeleton.bones();
    const float minY = getUnitBox(*unit).min.y;
    ASSERT_EQ(int(rest.size()), bones.count() - 1);
    ASSERT_EQ(int(poses.size()), 16 * (bones.count() - 1));
    for (int k = 0; k + 1 < bones.count(); ++k) {
        const zq::Vec3 head = bones.data[k + 1]->headTail(false);
        const Point expected = {head.x * size, (head.y - minY) * size, head.z * size};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(rest.at(k)[size_t(c)], expected[size_t(c)], 1e-5) << "joint " << k << " axis " << c;
            EXPECT_NEAR(-poses[size_t(16 * k + 4 * c + 3)], expected[size_t(c)], 1e-5) << "joint " << k;
        }
    }
}

// A layer's own placement puts it where the stage export puts it: placed in
// the unit first, then lifted and scaled with everything else.
TEST_F(ColladaExportTest, LayersAreWhereTheStageExportPutsThem) {
    auto unit = support::makeFigureUnit();
    ASSERT_EQ(getUnitBox(*unit).min.y, -24.0f);  // whole: both exports lift alike
    Stage stage;
    stage.units.data[0] = unit;
    stage.insertLayout(-1);
    stage.layout(0)->unit = unit;
    const std::string ply = tmp.file("stage.ply");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(writeStageMesh(ply.c_str(), stage, 0.5, kExportPly));
    testing::internal::GetCapturedStdout();
    const support::PlyFile staged = support::readPly(ply);
    ASSERT_TRUE(staged.ok);

    const std::string dae = exportDae(*unit, tmp.file("unit.dae"), 0.5);
    const std::vector<double> positions =
        support::numbers(support::elementText(dae, "float_array id=\"model-mesh-positions-array\""));
    ASSERT_EQ(positions.size(), 3 * staged.vertices.size());
    for (size_t i = 0; i < staged.vertices.size(); ++i)
        for (size_t c = 0; c < 3; ++c) ASSERT_NEAR(positions[3 * i + c], staged.vertices[i][c], 1e-4) << "vertex " << i;
    const std::vector<double> p = support::numbers(support::elementText(dae, "p>"));
    ASSERT_EQ(p.size(), 9 * staged.faces.size());
    for (size_t f = 0; f < staged.faces.size(); ++f)
        for (size_t k = 0; k < 3; ++k) ASSERT_EQ(p[9 * f + 3 * k], staged.faces[f][k]) << "face " << f;
}

// A vertex of a layer no bone acts on has no weight: vcount 0 keeps the
// list in step with the vertex count.
TEST_F(ColladaExportTest, VertexWithoutBonesHasVcountZero) {
    auto unit = support::makeFigureUnit();
    const int layer0 = 0;
    const zq::Mem1<Bone*> bones = unit->skeleton.bones();
    for (int i = 1; i < bones.count(); ++i) {
        bones.data[i]->refs.resize(0, nullptr);
        bones.data[i]->refs.append(&layer0, 1);
    }
    const std::string path = tmp.file("unbound.dae");
    const std::string dae = exportDae(*unit, path, 0.05);
    const int P = int(support::numbers(support::elementText(dae, "float_array id=\"model-mesh-positions-array\"")).size() / 3);
    const std::vector<double> vcount = support::numbers(support::elementText(dae, "vcount"));
    ASSERT_EQ(int(vcount.size()), P);
    int zeros = 0;
    for (double c : vcount) zeros += c == 0;
    // The armour (layer 2) has 6 faces of a 10 x 6 x 10 box with one voxel
    // taken from its top: its welded corners are all unbound.
    EXPECT_GT(zeros, 0);
    EXPECT_LT(zeros, P);
    expectValid(path);
    REQUIRE_TOOL("assimp");
    const support::AssimpInfo info = support::assimpInfo(path);
    EXPECT_TRUE(info.loaded) << info.output;
    EXPECT_GT(info.bones, 0);
}

// The atlas is named from the file's own stem beside it, also under folders
// with dots; characters a URI cannot hold are escaped in the reference.
TEST_F(ColladaExportTest, AtlasNamesFollowTheFile) {
    auto unit = support::makeFigureUnit();
    const std::string dir = tmp.file("v1.2 final");
    std::filesystem::create_directory(dir);
    const std::string path = dir + "/my model #1.dae";
    const std::string dae = exportDae(*unit, path, 0.05);
    EXPECT_EQ(support::elementText(dae, "init_from"), "my%20model%20%231_texture.png");
    EXPECT_TRUE(std::filesystem::exists(dir + "/my model #1_texture.png"));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("v1_texture.png")));
    expectValid(path);
}

TEST_F(ColladaExportTest, FilesThatCannotBeWrittenAreFailures) {
    auto unit = support::makeFigureUnit();
    // The document's path is a folder: neither the document nor the atlas is
    // written.
    const std::string folder = tmp.file("taken.dae");
    std::filesystem::create_directory(folder);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(exportCollada(folder.c_str(), *unit, 1.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file error w [" + folder + "]\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("taken_texture.png")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // A missing folder: not even the atlas can be written.
    const std::string missing = tmp.file("missing/robot.dae");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(exportCollada(missing.c_str(), *unit, 1.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file error wb [" + tmp.file("missing/robot_texture.png") + "]\n");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(exportCollada(tmp.file("zero.dae").c_str(), *unit, 0.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("zero_texture.png")));
}

}  // namespace
