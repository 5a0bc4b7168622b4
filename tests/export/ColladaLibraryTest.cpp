/*
 * The tests call the COLLADA writers one at a time on small hand-made input, save the XML document
 * through the fixture and compare the text exactly. Geometry, effects and joint nodes each go into
 * a fresh document, and several tests also check that the writer leaves the document's cursor at
 * its root. Joint nodes take their names from colladaJointNames, whose list must be in the same
 * preorder as the numbers given to the nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/Bone.h"
#include "export/ColladaLibrary.h"
#include "support/ExportFixtures.h"
#include "support/TempDir.h"

namespace {

class ColladaLibraryTest : public ::testing::Test {
protected:
    support::TempDir tmp;

    // The document's text (without its declaration line).
    std::string text(const zq::XML& doc) {
        // Saving prints a line of its own, which is captured and dropped to keep the test output
        // quiet.
        const std::string path = tmp.file("doc.xml");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(doc.save(path.c_str()));
        testing::internal::GetCapturedStdout();
        const std::string all = support::readFileBytes(path);
        // Cutting after the first newline lets a test compare from the first element on. Without a
        // newline, npos + 1 wraps to 0 and the whole text is returned.
        return all.substr(all.find('\n') + 1);
    }
};

TEST_F(ColladaLibraryTest, GeometryOfOneTriangle) {
    zq::Mem1<zq::Vec3> positions;
    const zq::Vec3 p[3] = {zq::Vec3(0, 0, 0), zq::Vec3(0.5, 0, 0), zq::Vec3(0, -1.25, 0)};
    positions.append(p, 3);
    zq::Mem1<zq::Vec3> normals;
    const zq::Vec3 n = zq::Vec3(0, 0, 1);
    normals.append(&n, 1);
    zq::Mem1<zq::Col3> colours(1);
    zq::Mem1<int> indices;
    // Three indices for each corner, in the order position, normal, map coordinate. Only the
    // position changes here, because the triangle has one normal and one colour.
    const int k[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    indices.append(k, 9);
    zq::XML doc;
    writeColladaGeometry(doc, positions, normals, colours, indices);
    // A writer must close what it opened: with the cursor left deeper, the next section would be
    // nested inside this one instead of following it.
    EXPECT_EQ(doc.current, doc.units.at(0));
    const std::string x = text(doc);
    // The array counts single numbers and the accessor counts whole items: 9 floats at stride 3
    // are 3 positions, and the 2 floats of the map are one coordinate pair.
    EXPECT_EQ(support::elementText(x, "float_array id=\"model-mesh-positions-array\" count=\"9\""),
              "0.000000 0.000000 0.000000 0.500000 0.000000 0.000000 0.000000 -1.250000 0.000000");
    EXPECT_EQ(support::elementText(x, "float_array id=\"model-mesh-normals-array\" count=\"3\""),
              "0.000000 0.000000 1.000000");
    EXPECT_EQ(support::elementText(x, "float_array id=\"model-mesh-map-0-array\" count=\"2\""), "0.000488 0.875000");
    // These are byte comparisons, so the blanks around some of the equals signs are part of what
    // is expected.
    EXPECT_NE(x.find("<accessor source=\"#model-mesh-positions-array\" count=\"3\" stride = \"3\">"), std::string::npos);
    EXPECT_NE(x.find("<accessor source = \"#model-mesh-normals-array\" count=\"1\" stride=\"3\">"), std::string::npos);
    EXPECT_NE(x.find("<accessor source=\"#model-mesh-map-0-array\" count=\"1\" stride=\"2\">"), std::string::npos);
    EXPECT_NE(x.find("<triangles material=\"Material-material\" count=\"1\">"), std::string::npos);
    EXPECT_EQ(support::elementText(x, "p>"), "0 0 0 1 0 0 2 0 0");
}

TEST_F(ColladaLibraryTest, EmptyGeometryHasZeroCounts) {
    zq::XML doc;
    // Empty input still yields every array and the index list, as self-closed elements with a
    // count of 0, rather than leaving them out.
    writeColladaGeometry(doc, {}, {}, {}, {});
    const std::string x = text(doc);
    EXPECT_NE(x.find("<float_array id=\"model-mesh-positions-array\" count=\"0\"/>"), std::string::npos);
    EXPECT_NE(x.find("<float_array id=\"model-mesh-map-0-array\" count=\"0\"/>"), std::string::npos);
    EXPECT_NE(x.find("<triangles material=\"Material-material\" count=\"0\">"), std::string::npos);
    EXPECT_NE(x.find("<p/>"), std::string::npos);
}

TEST_F(ColladaLibraryTest, EffectSamplesTheAtlasThroughTheMeshCoordinates) {
    zq::XML doc;
    writeColladaEffects(doc);
    EXPECT_EQ(doc.current, doc.units.at(0));
    const std::string x = text(doc);
    // The texcoord must be the same name that the scene's bind_vertex_input gives as its semantic,
    // or the texture has no coordinates to use. The two checks below follow the chain from sampler
    // to surface to image.
    EXPECT_NE(x.find("<texture texture=\"texture-sampler\" texcoord=\"model-mesh-map-0\"/>"), std::string::npos);
    EXPECT_EQ(support::elementText(x, "init_from"), "texture");
    EXPECT_EQ(support::elementText(x, "source"), "texture-surface");
}

// Root -> A (A1, A2), B: nodes numbered in preorder, children nested.
TEST_F(ColladaLibraryTest, JointNodesNestAndNumberInPreorder) {
    Skeleton sk;
    sk.initialized = 1;
    // The first vector is the offset from the parent's tail and the second runs from the bone's
    // head to its own tail. A1 therefore sits at (3 + 2) * 0.5 = 2.5 in its parent's frame at
    // scale 0.5, with its tip at 4 * 0.5 = 2, and A2, without an offset, at 1.5.
    Bone* a = sk.root.addChild(zq::Vec3(0, 0, 0), zq::Vec3(0, 3, 0), "A");
    a->addChild(zq::Vec3(0, 2, 0), zq::Vec3(0, 4, 0), "A1");
    a->addChild(zq::Vec3(0, 0, 0), zq::Vec3(1, 0, 0), "A2");
    Bone* b = sk.root.addChild(zq::Vec3(1e-6, 0, 0), zq::Vec3(0, -1, 0), "B");
    const std::vector<std::string> names = colladaJointNames(sk.bones());
    ASSERT_EQ(names, (std::vector<std::string>{"A", "A1", "A2", "B"}));

    zq::XML doc;
    // The result is the number of nodes written, which gives the first number of the next subtree:
    // A and its two children take 0 to 2, so B starts at 3. The same number picks the name from
    // the list.
    EXPECT_EQ(writeColladaJoint(doc, *a, zq::Vec3(0, 0, 0), 0.5, 0, names), 3);
    EXPECT_EQ(writeColladaJoint(doc, *b, zq::Vec3(0, 0, 0), 0.5, 3, names), 1);
    EXPECT_EQ(doc.current, doc.units.at(0));
    const std::string x = text(doc);
    const char* expectedStart =
        "<node id=\"armature_bone000\" name=\"A\" sid=\"A\" type=\"JOINT\">\n"
        "  <matrix sid=\"transform\">1 0 0 0.000000 0 1 0 0.000000 0 0 1 0.000000 0 0 0 1</matrix>\n"
        "  <node id=\"armature_bone001\" name=\"A1\" sid=\"A1\" type=\"JOINT\">\n"
        "    <matrix sid=\"transform\">1 0 0 0.000000 0 1 0 2.500000 0 0 1 0.000000 0 0 0 1</matrix>\n"
        "    <extra>\n"
        "      <technique profile=\"blender\">\n"
        "        <layer sid=\"layer\" type=\"string\">0</layer>\n"
        "        <roll sid=\"roll\" type=\"float\">0</roll>\n"
        "        <tip_x sid=\"tip_x\" type=\"float\">0.000000</tip_x>\n"
        "        <tip_y sid=\"tip_y\" type=\"float\">2.000000</tip_y>\n"
        "        <tip_z sid=\"tip_z\" type=\"float\">0.000000</tip_z>\n"
        "      </technique>\n"
        "    </extra>\n"
        "  </node>\n"
        "  <node id=\"armature_bone002\" name=\"A2\" sid=\"A2\" type=\"JOINT\">\n"
        "    <matrix sid=\"transform\">1 0 0 0.000000 0 1 0 1.500000 0 0 1 0.000000 0 0 0 1</matrix>\n"
        "    <extra>\n"
        "      <technique profile=\"blender\">\n"
        "        <connect sid=\"connect\" type=\"bool\">1</connect>\n";
    // Only the beginning is compared, up to A2's connect element. A1 has none, because its offset
    // of 2 keeps it off its parent's tail.
    EXPECT_EQ(x.substr(0, std::string(expectedStart).size()), expectedStart);
    // A and B hang from the root: never connected, whatever their offset.
    EXPECT_EQ(support::occurrences(x, "<connect "), 1);
    // B's offset of 1e-6 is too small for the six decimals printed, so its matrix shows zero.
    EXPECT_NE(x.find("<node id=\"armature_bone003\" name=\"B\" sid=\"B\" type=\"JOINT\">\n"
                     "  <matrix sid=\"transform\">1 0 0 0.000000 0 1 0 0.000000"),
              std::string::npos);
}

// An offset of 1e-6 or more in any component breaks the connection.
TEST_F(ColladaLibraryTest, ConnectionNeedsTheHeadOnTheParentTail) {
    // The limit itself already disconnects, and the sign makes no difference: 9e-7 either way
    // passes, while 1e-6 and -1e-6 fail.
    const std::pair<zq::Vec3, bool> cases[] = {
        {zq::Vec3(0, 0, 0), true},
        {zq::Vec3(0, 9e-7, -9e-7), true},
        {zq::Vec3(0, 0, 1e-6), false},
        {zq::Vec3(-1e-6, 0, 0), false},
    };
    for (const auto& [offset, connected] : cases) {
        Skeleton sk;
        Bone* a = sk.root.addChild(zq::Vec3(0, 0, 0), zq::Vec3(0, 1, 0), "a");
        Bone* b = a->addChild(offset, zq::Vec3(0, 1, 0), "b");
        zq::XML doc;
        // The parent's vector is passed in by the caller. The name list needs just one entry,
        // because numbering starts at 0 with b.
        writeColladaJoint(doc, *b, a->vec, 1.0, 0, {"b"});
        EXPECT_EQ(support::occurrences(text(doc), "<connect "), connected ? 1 : 0) << offset.z;
    }
}

TEST_F(ColladaLibraryTest, JointNamesBecomeUniqueXmlNames) {
    // A character that is not allowed becomes one underscore, while one that is merely not allowed
    // at the start is kept behind an added underscore, as in _1st. Bytes that are not UTF-8 are
    // replaced one by one, so two of them give two underscores, but the three-byte blank gives
    // one. An empty name becomes bone.
    const std::vector<std::string> raw = {
        "Spine", "upper arm", "Head \"top\" <a&b>", "neck 'x'", "1st", "-x", ".x", "", "a:b", "Spine", "Spine_2",
        "\xE8\x85\x95",             // an ideograph is a name character
        "\xE3\x83\xBC" "x",         // a length mark may not start a name
        "\xFF\xFE",                 // not UTF-8
        "\xE3\x80\x80",             // an ideographic blank is not a name character
    };
    // Paired with the raw names by position. The second Spine takes Spine_2, so the bone really
    // called that has to move on to Spine_2_2: uniqueness is checked against names already given
    // out, not only against the raw ones.
    const std::vector<std::string> expected = {
        "Spine", "upper_arm", "Head__top___a_b_", "neck__x_", "_1st", "_-x", "_.x", "bone", "a_b", "Spine_2",
        "Spine_2_2", "\xE8\x85\x95", "_\xE3\x83\xBC" "x", "__", "_",
    };
    Skeleton sk;
    // All bones are direct children of the root, so preorder is the order of the list. The root
    // itself gets no name in the result.
    for (const std::string& name : raw) sk.root.addChild(zq::Vec3(0, 0, 0), zq::Vec3(0, 1, 0), name.c_str());
    EXPECT_EQ(colladaJointNames(sk.bones()), expected);
}

}  // namespace
