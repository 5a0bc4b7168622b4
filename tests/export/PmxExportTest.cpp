/*
 * Exports units as PMX and checks the result field by field. Most tests go through exportAndRead,
 * which writes the model into a temporary folder, checks the log and parses the bytes with the
 * test reader; the parsed bones, frames, vertices and texture names are then compared with the
 * unit or with fixed values. Some exports are also loaded with assimp, as a second opinion
 * independent of that reader. The failure and dialog tests call the exporters directly, since
 * there the printed lines, the files left behind or the dialog request matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "document/Unit.h"
#include "export/ExportFormat.h"
#include "export/PmxExport.h"
#include "export/TriangleAtlas.h"
#include "export/UnitExport.h"
#include "support/ExportFixtures.h"
#include "support/ExternalReaders.h"
#include "support/PmxReader.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

namespace {

class PmxExportTest : public ::testing::Test {
protected:
    support::TempDir tmp;

    // Writes the unit to tmp/name and reads it back.
    support::PmxModel exportAndRead(const Unit& unit, const std::string& name, double size) {
        testing::internal::CaptureStdout();
        const bool ok = bool(exportPmx(tmp.file(name).c_str(), unit, size));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok);
        // The atlas is written beside the model, but the model's line is the only one printed.
        // These checks do not stop the test, so callers assert `ok` on the returned model before
        // using it.
        EXPECT_EQ(out, "file open wb [" + tmp.file(name) + "]\n");
        return support::readPmx(support::readFileBytes(tmp.file(name)));
    }
};

// A new unit already has layer 0; it is emptied and then meshed, so that the layer has a mesh,
// though one without triangles.
std::shared_ptr<Unit> emptyUnit() {
    auto unit = std::make_shared<Unit>();
    unit->layers.data[0]->clear();
    support::meshUnit(*unit);
    return unit;
}

// Counts shown layers only, matching what the exporter writes. Reads the stored meshes, so the
// unit must have been meshed before.
int triangles(const Unit& u) {
    int n = 0;
    for (int i = 0; i < u.layerCount(); ++i)
        if (u.visible.data[i]) n += u.layers.data[i]->mesh->triangles.count();
    return n;
}

// Takes ints so that values above 127 and zero bytes can be listed freely; a C string would end at
// the first zero.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

// 323 bytes with an atlas named m_texture.png; PMX's own atlas name,
// m_pmx_texture.png, is four UTF-16 code units (8 bytes) longer.
TEST_F(PmxExportTest, EmptyModelWithoutSkeletonIs331Bytes) {
    auto unit = emptyUnit();
    const support::PmxModel m = exportAndRead(*unit, "m.pmx", 1.0);
    const std::string bytes = support::readFileBytes(tmp.file("m.pmx"));
    ASSERT_EQ(bytes.size(), 331u);
    // 4 + 13 = 17 bytes: the signature, the float 2.0 lowest byte first, the number 8, and the
    // eight settings it announces.
    EXPECT_EQ(bytes.substr(0, 17), "PMX " + bytesOf({0, 0, 0, 0x40, 8, 0, 0, 4, 1, 1, 1, 1, 1}));
    // The leading 10 counts bytes, not characters: five letters of two bytes each.
    EXPECT_EQ(bytes.substr(17, 14), bytesOf({10, 0, 0, 0, 'm', 0, 'o', 0, 'd', 0, 'e', 0, 'l', 0}));
    // Four UTF-16 units, low byte first, spelling the bone name センター checked below.
    EXPECT_EQ(bytes.substr(203, 12), bytesOf({8, 0, 0, 0, 0xBB, 0x30, 0xF3, 0x30, 0xBF, 0x30, 0xFC, 0x30}));
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_TRUE(m.vertices.empty());
    EXPECT_EQ(m.materialIndexCount, 0);
    EXPECT_EQ(m.materialFlags, 0x1E);
    ASSERT_EQ(m.textures.size(), 1u);
    EXPECT_EQ(m.textures[0], "m_pmx_texture.png");
    // A unit without a skeleton still gets the centre bone, and the Root frame lists it.
    ASSERT_EQ(m.bones.size(), 1u);
    EXPECT_EQ(m.bones[0].name, "センター");
    EXPECT_EQ(m.bones[0].flags, 31);
    EXPECT_EQ(m.bones[0].parent, -1);
    EXPECT_EQ(m.bones[0].tailBone, -1);
    ASSERT_EQ(m.frames.size(), 4u);
    const struct {
        const char* name;
        int special;
        std::vector<int> bones;
    } frames[] = {{"Root", 1, {0}}, {"表情", 1, {}}, {"IK", 0, {}}, {"ボーン", 0, {}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.frames[i].name, frames[i].name);
        EXPECT_EQ(m.frames[i].special, frames[i].special);
        EXPECT_EQ(m.frames[i].bones, frames[i].bones);
    }
    // The atlas of no triangles: 1024 x 2.
    const std::string png = support::readFileBytes(tmp.file("m_pmx_texture.png"));
    // Keeps the substr below within the data. Bytes 16 to 23 of a PNG are its width and height,
    // highest byte first: 0 0 4 0 is 1024.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(16, 8), bytesOf({0, 0, 4, 0, 0, 0, 0, 2}));
}

TEST_F(PmxExportTest, FigureWithTheHumanTemplate) {
    auto unit = support::makeFigureUnit();
    const support::PmxModel m = exportAndRead(*unit, "figure.pmx", 0.1);
    ASSERT_TRUE(m.ok) << m.error;
    // Corners are not shared between triangles, so there are three vertices to a triangle and the
    // last index is V - 1.
    const int V = 3 * triangles(*unit);
    ASSERT_EQ(int(m.vertices.size()), V);
    ASSERT_EQ(int(m.indices.size()), V);
    EXPECT_EQ(m.materialIndexCount, V);
    EXPECT_EQ(m.indices.back(), V - 1);

    // Bones: the PMX order and names (renamed bones keep their own names),
    // then the two leg IK bones.
    const char* want[] = {"センター", "下半身", "左足", "左ひざ", "左足首", "右足", "右ひざ", "右足首", "上半身",
                          "neck 'x'", "Head \"top\" <a&b>", "左肩", "左腕", "左ひじ", "左手首", "右肩", "右腕",
                          "右ひじ", "Hand L", "左足ＩＫ", "右足ＩＫ"};
    ASSERT_EQ(m.bones.size(), 21u);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(m.bones[size_t(i)].name, want[i]) << i;
        // The first 19 are skeleton bones, the last two IK bones. 63 is 31 plus 32, the bit that
        // marks a bone as IK.
        const int flags = i < 19 ? (i == 0 || i == 1 || i == 8 ? 31 : 30) : 63;
        EXPECT_EQ(m.bones[size_t(i)].flags, flags) << i;
        if (i > 0 && i < 19) {
            // A parent comes before its children in the file. The centre has no parent, and
            // neither have the IK bones.
            EXPECT_LT(m.bones[size_t(i)].parent, i);
        }
    }
    EXPECT_EQ(m.bones[2].parent, 1) << "the legs hang from the lower body";
    EXPECT_EQ(m.bones[8].parent, 0) << "the upper body hangs from the centre";
    // Each leg as indices into the list above: the IK bone pulls the ankle, and its links run up
    // from there, knee first and then thigh. For the left leg that is 19, target 4, links 3 and 2.
    const struct {
        int bone, target, link0, link1;
    } iks[] = {{19, 4, 3, 2}, {20, 7, 6, 5}};
    for (const auto& k : iks) {
        const support::PmxBone& b = m.bones[size_t(k.bone)];
        EXPECT_EQ(b.parent, -1);
        EXPECT_EQ(b.ikTarget, k.target);
        EXPECT_EQ(b.ikLoops, 40);
        EXPECT_EQ(b.ikAngle, 2.0f);
        ASSERT_EQ(b.links.size(), 2u);
        EXPECT_EQ(b.links[0].bone, k.link0);
        EXPECT_TRUE(b.links[0].limited);
        // Three lower limits, then three upper ones, in radians: the knee may turn from -π to 0
        // about X and not at all about Y or Z.
        EXPECT_EQ(b.links[0].limits, (std::array<float, 6>{-3.1415927f, 0, 0, 0, 0, 0}));
        EXPECT_EQ(b.links[1].bone, k.link1);
        EXPECT_FALSE(b.links[1].limited);
        EXPECT_EQ(b.position, m.bones[size_t(k.target)].position);
    }
    EXPECT_EQ(m.frames[2].bones, (std::vector<int>{19, 20}));
    // Bones 1 to 18. The centre is left to the Root frame and the IK bones to the IK frame.
    ASSERT_EQ(m.frames[3].bones.size(), 18u);
    EXPECT_EQ(m.frames[3].bones.front(), 1);
    EXPECT_EQ(m.frames[3].bones.back(), 18);

    // Vertices: BDEF1 or SDEF on the skeleton's bones, one atlas block per
    // triangle, standing on y = 0.
    const int H = atlasHeight(V);
    int sdef = 0;
    float minY = 1e9f;
    for (int i = 0; i < V; ++i) {
        const support::PmxVertex& v = m.vertices[size_t(i)];
        ASSERT_TRUE(v.deform == 0 || v.deform == 3);
        EXPECT_GE(v.bones[0], 0);
        EXPECT_LT(v.bones[0], 19);
        if (v.deform == 3) {
            ++sdef;
            EXPECT_GT(v.bones[1], 0);
            EXPECT_LT(v.bones[1], 19);
            // The weight is the first bone's share, so at 0.70 or more the first bone is the
            // dominant one.
            EXPECT_GE(v.weight, 0.70f);
            EXPECT_LE(v.weight, 1.0f);
        }
        // i / 3 is the triangle's number: vertices 3, 4 and 5 all use the atlas position of
        // triangle 1.
        const AtlasUv uv = atlasUv(i / 3, H, false);
        EXPECT_EQ(v.uv[0], uv.u);
        EXPECT_EQ(v.uv[1], uv.v);
        EXPECT_EQ(v.edge, 1.0f);
        minY = std::min(minY, v.position[1]);
    }
    // Without this, the checks on blended vertices could pass by never running.
    EXPECT_GT(sdef, 0);
    EXPECT_NEAR(minY, 0.0f, 1e-5);
}

// The bone tool can make two children of one name (add two, delete the
// first, add again). Every name in the file is unique, the first keeping its
// own, so readers accept the model; IK targets and links still name the
// bones they belong to.
TEST_F(PmxExportTest, RepeatedBoneNamesAreMadeUnique) {
    auto unit = support::makeFigureUnit();
    Bone* hand = unit->skeleton.root.find("Spine2");
    ASSERT_NE(hand, nullptr);
    Bone* first = hand->addChild(zq::Vec3(1, 0, 0), zq::Vec3(0, 2, 0), "Spine2.2");
    Bone* second = hand->addChild(zq::Vec3(-1, 0, 0), zq::Vec3(0, 2, 0), "Spine2.2");
    // One default entry on each twin gives it an IK bone with a single link, its parent.
    const Bone::IK limit;
    for (Bone* b : {first, second}) b->ik.append(&limit, 1);
    // A bone of a name the mapping gives another bone too.
    hand->addChild(zq::Vec3(0, 1, 0), zq::Vec3(0, 1, 0), "上半身");

    const support::PmxModel m = exportAndRead(*unit, "twins.pmx", 0.1);
    ASSERT_TRUE(m.ok) << m.error;
    std::map<std::string, int> seen;
    // The post-increment yields how often the name was seen before, so a repeated name fails here.
    for (size_t i = 0; i < m.bones.size(); ++i) EXPECT_EQ(seen[m.bones[i].name]++, 0) << m.bones[i].name;
    auto indexOf = [&](const std::string& name) {
        for (size_t i = 0; i < m.bones.size(); ++i)
            if (m.bones[i].name == name) return int(i);
        return -1;
    };
    const int a = indexOf("Spine2.2"), b = indexOf("Spine2.2_2");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_LT(a, b) << "the first in bone order keeps its name";
    EXPECT_LT(indexOf("上半身"), indexOf("上半身_2"));
    const int spine2 = indexOf("上半身");
    // The suffix follows the IK ending: the IK name is built from the bone's own name and made
    // unique afterwards, not built from the renamed "Spine2.2_2".
    const int ikA = indexOf("Spine2.2ＩＫ"), ikB = indexOf("Spine2.2ＩＫ_2");
    // indexOf returns -1 for a missing name, which would turn into a huge index in the casts
    // below.
    ASSERT_GE(ikA, 0);
    ASSERT_GE(ikB, 0);
    EXPECT_EQ(m.bones[size_t(ikA)].ikTarget, a);
    EXPECT_EQ(m.bones[size_t(ikB)].ikTarget, b);
    for (int ik : {ikA, ikB}) {
        // Both twins hang from the same bone, so both chains link to it, while their targets
        // differ.
        ASSERT_EQ(m.bones[size_t(ik)].links.size(), 1u);
        EXPECT_EQ(m.bones[size_t(ik)].links[0].bone, spine2);
    }

    REQUIRE_TOOL("assimp");
    const support::AssimpInfo info = support::assimpInfo(tmp.file("twins.pmx"));
    EXPECT_TRUE(info.loaded) << info.output;
    EXPECT_EQ(info.bones, int(m.bones.size())) << info.output;
}

// A layer's own placement moves its mesh in the unit before the model is
// scaled and mirrored, so its translation is scaled with everything else.
TEST_F(PmxExportTest, LayerPlacementIsScaledWithTheModel) {
    const int size[3] = {1, 1, 1}, at[3] = {0, 0, 0};
    auto unit = support::makeVoxelUnit(size, at, 10, 20, 30);
    // At size 2 the X shift of 10 becomes 20, and the Z shift of 4 becomes 8, mirrored to -8. The
    // voxel's half width becomes 1, so each corner lies 1 away from those centres. An unscaled
    // shift would put X near 10.
    unit->layers.data[0]->transform.pos = zq::Vec3(10.0, 0.0, 4.0);
    const support::PmxModel m = exportAndRead(*unit, "moved.pmx", 2.0);
    ASSERT_TRUE(m.ok) << m.error;
    // Six faces of two triangles with three corners each.
    ASSERT_EQ(m.vertices.size(), 36u);
    for (const support::PmxVertex& v : m.vertices) {
        EXPECT_NEAR(std::abs(v.position[0] - 20.0f), 1.0f, 1e-5);
        EXPECT_NEAR(std::abs(v.position[2] + 8.0f), 1.0f, 1e-5);
        EXPECT_GE(v.position[1], -1e-5f);
        // Outward faces after the mirror: the normal points away from the voxel's centre.
        const float out = (v.position[0] - 20.0f) * v.normal[0] + (v.position[2] + 8.0f) * v.normal[2] +
                          (v.position[1] - 1.0f) * v.normal[1];
        // The dot product of the corner's offset from the centre and its normal. Mirroring the
        // positions but not the normals would make it negative on the two Z faces.
        EXPECT_GT(out, 0.0f);
    }
}

// More bones than a signed byte can number: two-byte bone indices.
TEST_F(PmxExportTest, ManyBonesTakeTwoByteIndices) {
    auto unit = support::makeDefaultCube();
    Skeleton& s = unit->skeleton;
    // The chain is built by hand here, so the test has to mark the skeleton as set up itself.
    s.initialized = 1;
    Bone* b = &s.root;
    // The root is bone 0 and each new bone is a child of the one before, so bone i has parent i -
    // 1 and the last is 150. Its IK bone becomes 151, which makes 152 in all.
    for (int i = 0; i < 150; ++i) b = b->addChild(zq::Vec3(0.0, 0.0, 0.0), zq::Vec3(0.0, 0.05, 0.0), ("b" + std::to_string(i)).c_str());
    Bone::IK ik;
    b->ik.append(&ik, 1);
    const support::PmxModel m = exportAndRead(*unit, "many.pmx", 1.0);
    ASSERT_TRUE(m.ok) << m.error;
    // The setting for the size of a bone index, which is 1 in the header of the empty model above.
    EXPECT_EQ(m.globals[5], 2);
    ASSERT_EQ(m.bones.size(), 152u);
    EXPECT_EQ(m.bones[150].parent, 149);
    EXPECT_EQ(m.bones[151].ikTarget, 150);
    ASSERT_EQ(m.bones[151].links.size(), 1u);
    EXPECT_EQ(m.bones[151].links[0].bone, 149);
    EXPECT_EQ(m.frames[2].bones, (std::vector<int>{151}));
    int highest = 0;
    for (const support::PmxVertex& v : m.vertices) highest = std::max({highest, v.bones[0], v.bones[1]});
    // Makes sure that some vertex really uses an index which a signed byte would turn negative.
    EXPECT_GT(highest, 127);
    REQUIRE_TOOL("assimp");
    const support::AssimpInfo info = support::assimpInfo(tmp.file("many.pmx"));
    EXPECT_TRUE(info.loaded) << info.output;
    EXPECT_EQ(info.bones, 152) << info.output;
    EXPECT_EQ(info.vertices, 3 * triangles(*unit)) << info.output;
}

TEST_F(PmxExportTest, NamesOfAnyLengthAndScript) {
    auto unit = emptyUnit();
    // 301 characters with one beyond ASCII, so a fixed-size buffer or a byte-wise conversion would
    // show up in the name read back.
    unit->name = std::string(300, 'n') + "ü";
    Skeleton& s = unit->skeleton;
    s.initialized = 1;
    const std::string longBone(200, 'x');
    s.root.addChild(zq::Vec3(0.0, 0.0, 0.0), zq::Vec3(0.0, 1.0, 0.0), longBone.c_str());
    // The emoji lies outside the 16-bit range and takes two UTF-16 units, which have to survive
    // the way there and back.
    s.root.addChild(zq::Vec3(0.0, 0.0, 0.0), zq::Vec3(0.0, 1.0, 0.0), "尻尾 😀");
    const support::PmxModel m = exportAndRead(*unit, "names.pmx", 1.0);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.name, unit->name);
    ASSERT_EQ(m.bones.size(), 3u);
    EXPECT_EQ(m.bones[1].name, longBone);
    EXPECT_EQ(m.bones[2].name, "尻尾 😀");
}

TEST_F(PmxExportTest, FailuresAreReported) {
    auto unit = support::makeDefaultCube();
    // The model's path is a folder: neither the model nor the atlas is written.
    std::filesystem::create_directory(tmp.file("m.pmx"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(exportPmx(tmp.file("m.pmx").c_str(), *unit, 1.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file error wb [" + tmp.file("m.pmx") + "]\n");
    // Model and atlas stand or fall together: the failure on the model's path must not leave a new
    // atlas behind.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("m_pmx_texture.png")));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.file("m.pmx")));
    // Nowhere to write the atlas: nothing is written.
    const std::string missing = tmp.file("missing/m.pmx");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(exportPmx(missing.c_str(), *unit, 1.0));
    // The missing folder stops both files, but the atlas is the one reported, as it comes first.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "file error wb [" + tmp.file("missing/m_pmx_texture.png") + "]\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(exportPmx(tmp.file("z.pmx").c_str(), *unit, 0.0));
    // A size of zero is refused before a file is opened, so no line is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PmxExportTest, ThroughTheUnitExporterAndIntoAssimp) {
    support::ScriptedDialog dialog;
    auto cube = support::makeDefaultCube();
    auto figure = support::makeFigureUnit();
    const struct {
        const Unit* unit;
        const char* name;
        int bones;
    } cases[] = {{cube.get(), "cube", 1}, {figure.get(), "figure", 21}};
    for (const auto& c : cases) {
        // The answer has no extension; the exporter adds ".pmx", as the path read back below
        // shows.
        dialog.answer = tmp.file(c.name);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(exportUnitMesh(*c.unit, 0.1, kExportPmx)) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(dialog.requests.back().title, "save pmx");
        const std::string path = tmp.file(std::string(c.name) + ".pmx");
        const support::PmxModel m = support::readPmx(support::readFileBytes(path));
        ASSERT_TRUE(m.ok) << m.error;
        EXPECT_EQ(int(m.bones.size()), c.bones);
        REQUIRE_TOOL("assimp");
        const support::AssimpInfo info = support::assimpInfo(path);
        EXPECT_TRUE(info.loaded) << info.output;
        // Compares with the unit's own mesh, so triangles lost or added in the file would show
        // even if both readers accepted it.
        EXPECT_EQ(info.vertices, 3 * triangles(*c.unit)) << info.output;
        EXPECT_EQ(info.faces, triangles(*c.unit)) << info.output;
        EXPECT_EQ(info.bones, c.bones) << info.output;
    }
}

}  // namespace
