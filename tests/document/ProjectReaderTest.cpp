/*
 * Feeds short project streams to the parser and the document reader and checks the stage they
 * build or the error they raise. Small text helpers put the streams together, and read runs
 * parsing and reading in that order and turns a thrown error into its text, so an empty string
 * means success. A stream the document cannot represent gives the convert error, a well-formed one
 * beyond the editor's limits gives the limit error. Some tests also write the stage and read it
 * back, and the random ones use fixed seeds so that each run sees the same input.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "document/IOError.h"
#include "document/IOReader.h"
#include "document/IOWriter.h"
#include "document/ProjectReader.h"
#include "document/ProjectWriter.h"
#include "support/SampleStage.h"

namespace {

using namespace std::string_literals;

// Parses and reads a stream; the error text on failure, "" on success.
std::string read(const std::string& stream, Stage& s) {
    zq::IO::Reader r;
    // The buffer is filled directly, so no file is involved and zero bytes in the stream are kept.
    r.buffer.assign(stream.begin(), stream.end());
    try {
        r.parse();
        // Reading must either succeed or throw; a plain false would leave no error text, so it is
        // counted as a failure here.
        EXPECT_TRUE(readDocument(r, s));
    } catch (const zq::IO::Error& e) {
        return e.what();
    }
    return "";
}

// An empty palette blob. Each unit needs a palette entry, and one of no bytes is enough, as the
// missing colours are filled in.
const std::string palette = " {palette}0,\n";

// The depth of the leading spaces gives the nesting: one for what belongs to a unit, two for what
// belongs to a layer or bone. Bodies passed in must bring their own spaces.
std::string unitText(const std::string& body) { return "[unit]\n (name)u\n" + body; }

std::string doc(const std::string& version, const std::string& rest) { return "(.zvr)" + version + "\n" + rest; }

// The 1 x 1 x 1 layer whose voxel has colour 5, as written by the codec.
const std::string bins = "  {bin0}16,\x01\x00\x00\x00\x07\x01\x05\x00\x00\x00\x05\x34\x80\x0A\xF0\x01\n"s
                         "  {bin1}13,\x01\x00\x00\x00\x00\x05\x01\x01\x00\x00\x00\x07\x00\n"s;

// The first bone group is the root and the only one that may name -1 as its parent.
const std::string bone0 = " [bone]\n  (name)center\n  (link)-1\n  (vecs)0,0,0,0,0,0\n";

TEST(ProjectReaderTest, MinimalUnitAndDefaults) {
    Stage s;
    ASSERT_EQ(read(doc("1.0", unitText(" (size)8,9,10\n" + palette + " [model]\n  (name)a\n")), s), "");
    ASSERT_EQ(s.units.count(), 1);
    const Unit& u = **s.currentUnit();
    EXPECT_EQ(u.name, "u");
    EXPECT_FALSE(u.edge);
    // A palette shorter than 128 entries is filled up to that number with white.
    EXPECT_EQ(u.palette.count(), 128);
    EXPECT_EQ(u.palette.data[0].r, 1.0f);
    const Model& m = *u.layers.data[0];
    EXPECT_EQ(m.size[0], 8);
    EXPECT_EQ(m.size[2], 10);
    // Without voxel blobs a layer starts empty: state -127 and no colour, which is -1.
    EXPECT_EQ(m.state.data[0], -127);
    EXPECT_EQ(m.color.data[0], -1);
    // A document without layouts has none selected.
    EXPECT_EQ(s.layoutIndex, -1);
}

TEST(ProjectReaderTest, VoxelsOptionsTransformsAndBlobForms) {
    Stage s;
    // A transform blob is nine 4-byte floats, 36 bytes in all: 1.0 first, seven zeros in 28 bytes,
    // then 2.0. Each part is given an explicit length so that its zero bytes count.
    const std::string trnsBlob = "  {trns}36,"s + std::string("\x00\x00\x80\x3F", 4) + std::string(28, '\0') +
                                 std::string("\x00\x00\x00\x40", 4) + "\n";
    const std::string text = doc("1.0", unitText(" (size)1,1,1\n {palette}8,\x10\x20\x30\x40\x50\x60\x70\x80\n"s +
                                                  " [model]\n  (option)grid,hidden,other\n  (name)a,b\n" + bins +
                                                  " [model]\n  (name),lead\n  (trns)1,2,3,4,5,6,7,8,9\n"s + " [model]\n  (name)c\n" + trnsBlob));
    ASSERT_EQ(read(text, s), "");
    const Unit& u = **s.currentUnit();
    // grid is given as an option of a layer but shows up on the unit. The unknown word other is
    // passed over, and edge stays off because it is not listed.
    EXPECT_TRUE(u.grid);
    EXPECT_FALSE(u.edge);
    ASSERT_EQ(u.layers.count(), 3);
    // hidden concerns only the layer that lists it.
    EXPECT_FALSE(u.isLayerVisible(0));
    EXPECT_TRUE(u.isLayerVisible(1));
    EXPECT_EQ(u.layers.data[0]->name, "a");
    // A name ends at its first comma, so a,b reads as a, but a comma in the first place does not
    // end it.
    EXPECT_EQ(u.layers.data[1]->name, ",lead");
    EXPECT_EQ(u.layers.data[0]->state.data[0], 127);
    EXPECT_EQ(u.layers.data[0]->color.data[0], 5);
    // The nine numbers are position, rotation and scale, three each, so the second is the y of the
    // position and the ninth the z of the scale.
    EXPECT_EQ(u.layers.data[1]->transform.pos.y, 2.0f);
    EXPECT_EQ(u.layers.data[1]->transform.scale.z, 9.0f);
    EXPECT_EQ(u.layers.data[2]->transform.pos.x, 1.0f);
    EXPECT_EQ(u.layers.data[2]->transform.scale.z, 2.0f);
    // Eight bytes are two entries of four; the last byte, 0x80, is the alpha of the second, scaled
    // from 0 to 255 down to 0 to 1.
    EXPECT_EQ(u.palette.data[1].a, 0x80 / 255.0f);
}

TEST(ProjectReaderTest, GroupPaletteOfThreeOrFourBytes) {
    struct Case {
        std::string cols;
        float alpha1;
    } cases[] = {{"{cols}6,\x01\x02\x03\x04\x05\x06", 1.0f}, {"{cols}8,\x01\x02\x03\x04\x05\x06\x07\x08", 8 / 255.0f}};
    for (const Case& c : cases) {
        Stage s;
        const std::string text =
            doc("0.2", unitText(" [palette]\n  (size)2\n  " + c.cols + "\n [model]\n  (name)a\n"));
        ASSERT_EQ(read(text, s), "");
        const Unit& u = **s.currentUnit();
        EXPECT_EQ(u.palette.count(), 128);
        EXPECT_EQ(u.palette.data[1].a, c.alpha1);
        // The entry just past the two that were given is already white filling.
        EXPECT_EQ(u.palette.data[2].r, 1.0f);
    }
}

TEST(ProjectReaderTest, SizeInForceRunsAcrossUnits) {
    Stage s;
    // A size stays in force until another one is read, even across units. The first layer sets 4,
    // 5, 6, and neither b nor c in the next unit gives a size of its own.
    const std::string text = doc("1.0", unitText(palette + " [model]\n  (name)a\n  (size)4,5,6\n [model]\n  (name)b\n") +
                                            unitText(palette + " [model]\n  (name)c\n"));
    ASSERT_EQ(read(text, s), "");
    ASSERT_EQ(s.units.count(), 2);
    // The last unit read becomes the current one.
    EXPECT_EQ(s.unitIndex, 1);
    EXPECT_EQ(s.units.data[1]->layers.data[0]->size[1], 5);
    EXPECT_EQ(s.units.data[0]->layers.data[1]->size[2], 6);
}

TEST(ProjectReaderTest, VersionDecidesGridsAndBones) {
    // vecs holds the head and then the vector, so 0,1,0,0,2,0 gives a vector with y = 2. limi
    // holds the three upper limits before the three lower ones.
    const std::string bone1 = " [bone]\n  (name)b\n  (link)0\n  (vecs)0,1,0,0,2,0\n  (refs)0\n  [ik]\n   (lock)1\n   (limi)1,2,3,4,5,6\n";
    struct Case {
        const char* version;
        // Whether voxels and bones of the same text are taken up depends on the version alone:
        // bones come in with 0.3, and 2.0 takes neither.
        bool voxels, bones;
    } cases[] = {{"0.2", true, false}, {"0.3", true, true}, {"1.0", true, true}, {"2.0", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Stage s;
        // Skipped parts are no error; the stream reads without complaint in every version.
        ASSERT_EQ(read(doc(c.version, unitText(" (size)1,1,1\n" + palette + " [model]\n  (name)a\n" + bins + bone0 + bone1)), s), "");
        Unit& u = **s.currentUnit();
        EXPECT_EQ(u.layers.data[0]->state.data[0] == 127, c.voxels);
        // The root is there even when no bone was read, which is why the count is 1 and not 0.
        ASSERT_EQ(u.skeleton.bones().count(), c.bones ? 2 : 1);
        EXPECT_EQ(u.skeleton.initialized, c.bones ? 1 : 0);
        if (!c.bones) continue;
        const Bone& b = *u.skeleton.bones().data[1];
        EXPECT_EQ(b.name, "b");
        EXPECT_EQ(b.vec.y, 2.0f);
        ASSERT_EQ(b.ik.count(), 1);
        EXPECT_TRUE(b.ik.data[0].lock);
        EXPECT_EQ(b.ik.data[0].max.z, 3.0f);
        EXPECT_EQ(b.ik.data[0].min.x, 4.0f);
    }
}

TEST(ProjectReaderTest, LayoutsPlaceTheirUnits) {
    Stage s;
    // Layouts name their unit by its index in the file. The first names unit 1 and the second unit
    // 0, so a reader that paired them in order would fail.
    const std::string text = doc("1.0", unitText(palette) + unitText(palette) + "[layout]\n (unit)1\n (trns)1,2,3,4,5,6,7,8,9\n" +
                                            "[layout]\n (unit)0\n (trns)0,0,0,0,0,0,1,1,1\n");
    ASSERT_EQ(read(text, s), "");
    ASSERT_EQ(s.layouts.count(), 2);
    // As with units, the last layout read is the selected one.
    EXPECT_EQ(s.layoutIndex, 1);
    EXPECT_EQ(s.layout(0)->unit, s.units.data[1]);
    EXPECT_EQ(s.layout(1)->unit, s.units.data[0]);
    EXPECT_EQ(s.layout(0)->transform.rot.y, 5.0f);
    // A unit without model groups keeps its one new layer.
    EXPECT_EQ(s.units.data[0]->layers.count(), 1);
}

// Streams that parse but cannot be a document: each is the convert error.
TEST(ProjectReaderTest, RejectsWhatTheDocumentCannotHold) {
    const std::string model = " [model]\n  (name)a\n";
    std::string manyModels, manyBones = bone0;
    for (int k = 0; k < 21; ++k) manyModels += model;
    // Together with the root this makes one bone more than maxBones.
    for (int k = 0; k < maxBones; ++k) manyBones += " [bone]\n  (name)b\n  (link)0\n  (vecs)0,0,0,0,0,0\n";
    // Each text departs from a readable one in a single point. Five bytes cannot hold 3 palette
    // entries, which need at least 9. A bone's parent must already have been read, so link 1 fails
    // while only bone 0 exists. refs 0,1 needs two layers where there is one, and a layout for
    // unit 1 fails with a single unit.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no version", unitText(palette + model)},
        {"version is a group", "[.zvr]\n (x)1\n"},
        {"unit without name", doc("1.0", "[unit]\n" + palette)},
        {"unit is not a group", doc("1.0", "(unit)1\n")},
        {"no palette", doc("1.0", unitText(model))},
        {"text palette", doc("1.0", unitText(" (palette)1,2\n" + model))},
        {"group palette of 0 entries", doc("1.0", unitText(" [palette]\n  (size)0\n  {cols}0,\n"))},
        {"palette count its bytes cannot hold", doc("1.0", unitText(" [palette]\n  (size)3\n  {cols}5,abcde\n"))},
        {"negative palette count", doc("1.0", unitText(" [palette]\n  (size)-4\n  {cols}4,abcd\n"))},
        {"size with two items", doc("1.0", unitText(" (size)8,8\n" + palette + model))},
        {"size 0", doc("1.0", unitText(" (size)0,8,8\n" + palette + model))},
        {"negative size", doc("1.0", unitText(" (size)8,-8,8\n" + palette + model))},
        {"layer without name", doc("1.0", unitText(palette + " [model]\n  (option)edge\n"))},
        {"option as a blob", doc("1.0", unitText(palette + " [model]\n  (name)a\n  {option}1,x\n"))},
        {"short transform", doc("1.0", unitText(palette + " [model]\n  (name)a\n  (trns)1,2,3,4,5,6,7,8\n"))},
        {"short transform blob", doc("1.0", unitText(palette + " [model]\n  (name)a\n  {trns}8,abcdefgh\n"))},
        {"bin0 without bin1", doc("1.0", unitText(" (size)1,1,1\n" + palette + model + bins.substr(0, bins.find("  {bin1}"))))},
        {"bone parent out of range", doc("1.0", unitText(palette + model + bone0 + " [bone]\n  (name)b\n  (link)1\n  (vecs)0,0,0,0,0,0\n"))},
        {"bone parent negative", doc("1.0", unitText(palette + model + bone0 + " [bone]\n  (name)b\n  (link)-1\n  (vecs)0,0,0,0,0,0\n"))},
        {"bone without vecs", doc("1.0", unitText(palette + model + " [bone]\n  (name)b\n  (link)-1\n"))},
        {"bone layer reference out of range", doc("1.0", unitText(palette + model + " [bone]\n  (name)b\n  (link)-1\n  (vecs)0,0,0,0,0,0\n  (refs)0,1\n"))},
        {"ik without limits", doc("1.0", unitText(palette + model + bone0 + " [bone]\n  (name)b\n  (link)0\n  (vecs)0,0,0,0,0,0\n  [ik]\n   (lock)1\n"))},
        {"layout unit out of range", doc("1.0", unitText(palette) + "[layout]\n (unit)1\n (trns)0,0,0,0,0,0,1,1,1\n")},
        {"layout of the writer's -1", doc("1.0", unitText(palette) + "[layout]\n (unit)-1\n (trns)0,0,0,0,0,0,1,1,1\n")},
        {"layout without transform", doc("1.0", unitText(palette) + "[layout]\n (unit)0\n")},
        {"corrupt grid payload", doc("1.0", unitText(" (size)1,1,1\n" + palette + model + "  {bin0}5,\x01\x00\x00\x00\x07\n  {bin1}0,\n"s))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        EXPECT_EQ(read(c.text, s), zq::IO::Error::convertText);
    }
    // Well-formed documents beyond what the editor holds: the limit error.
    const Case beyond[] = {
        {"size over 512", doc("1.0", unitText(" (size)513,1,1\n" + palette + model))},
        {"size over the voxel limit", doc("1.0", unitText(" (size)192,192,193\n" + palette + model))},
        {"size overflowing int", doc("1.0", unitText(" (size)99999999999,1,1\n" + palette + model))},
        {"21 layers", doc("1.0", unitText(palette + manyModels))},
        {"too many bones", doc("1.0", unitText(palette + model + manyBones))},
    };
    for (const Case& c : beyond) {
        SCOPED_TRACE(c.what);
        Stage s;
        EXPECT_EQ(read(c.text, s), zq::IO::Error::limitText);
    }
}

TEST(ProjectReaderTest, NumbersOutsideTheirBoundsWherePlacesBelongAreAConvertError) {
    const std::string model = " [model]\n  (name)a\n";
    // These helpers put the numbers under test into an otherwise readable document, so the result
    // depends on them alone.
    const auto layerTrns = [&](const std::string& t) { return doc("1.0", unitText(palette + " [model]\n  (name)a\n  (trns)" + t + "\n")); };
    const auto layoutTrns = [&](const std::string& t) { return doc("1.0", unitText(palette + model) + "[layout]\n (unit)0\n (trns)" + t + "\n"); };
    const auto vecs = [&](const std::string& v) { return doc("1.0", unitText(palette + model + " [bone]\n  (name)b\n  (link)-1\n  (vecs)" + v + "\n")); };
    const auto limits = [&](const std::string& l) {
        return doc("1.0", unitText(palette + model + bone0 + " [bone]\n  (name)b\n  (link)0\n  (vecs)0,0,0,0,1,0\n  [ik]\n   (lock)1\n   (limi)" + l + "\n"));
    };
    // The bytes of the float as they lie in memory, which match the file's on a little-endian
    // machine.
    const auto floats = [](float v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // 4 + 32 bytes make the 36 of a transform, with the nan as the first number, the x of the
    // position.
    const std::string nanBlob = "  {trns}36," + floats(std::numeric_limits<float>::quiet_NaN()) + std::string(32, '\0') + "\n";
    // The 24 zero bytes are six floats, so the infinity is the seventh number, the x of the scale;
    // 24 + 4 + 8 gives 36.
    const std::string infBlob = "{trns}36," + std::string(24, '\0') + floats(std::numeric_limits<float>::infinity()) + std::string(8, '\0') + "\n";
    // Positions, bone heads and bone vectors may reach 1e6 either way and scales 1000, with the
    // bound itself allowed. Angles and ik limits only have to be finite, so 1e30 loads. 1e39 is
    // refused because it does not fit a float.
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"finite layer transform", layerTrns("1,2,3,4,5,6,7,8,9"), true},
        {"layer position nan", layerTrns("nan,0,0,0,0,0,1,1,1"), false},
        {"layer angle inf", layerTrns("0,0,0,0,inf,0,1,1,1"), false},
        {"layer scale -inf", layerTrns("0,0,0,0,0,0,1,-INF,1"), false},
        {"layer scale beyond float range", layerTrns("0,0,0,0,0,0,1,1,1e39"), false},
        {"layer transform blob nan", doc("1.0", unitText(palette + " [model]\n  (name)a\n" + nanBlob)), false},
        {"finite layout transform", layoutTrns("1.5,2,3,0,90,0,2,2,2"), true},
        {"layout position nan", layoutTrns("0,NaN,0,0,0,0,1,1,1"), false},
        {"layout scale infinity", layoutTrns("0,0,0,0,0,0,infinity,1,1"), false},
        {"layout transform blob inf", doc("1.0", unitText(palette + model) + "[layout]\n (unit)0\n " + infBlob), false},
        {"bone vector nan", vecs("0,0,0,0,nan,0"), false},
        {"bone head inf", vecs("inf,0,0,0,1,0"), false},
        {"ik limit nan", limits("nan,0,0,0,0,0"), false},
        {"finite ik limits", limits("45,0,0,-45,0,0"), true},
        {"unit scale nan", doc("1.0", "[unit]\n (name)u\n (dscl)nan\n" + palette + model), false},
        // Finite, but beyond what any edit makes: their meshes and exports
        // would overflow.
        {"layout scaled 3e38 at 45 degrees", layoutTrns("0,0,0,0,45,0,3e38,3e38,3e38"), false},
        {"layout scaled 1e20", layoutTrns("0,0,0,0,0,0,1e20,1e20,1e20"), false},
        {"layer scaled 3e38", layerTrns("0,0,0,0,0,0,3e38,3e38,3e38"), false},
        {"bone vector 3e38", vecs("0,0,0,3e38,0,0"), false},
        {"layout position beyond the bound", layoutTrns("0,0,1.01e6,0,0,0,1,1,1"), false},
        {"layer scale beyond the bound", layerTrns("0,0,0,0,0,0,1,-1001,1"), false},
        {"bone head beyond the bound", vecs("0,-2e6,0,0,1,0"), false},
        // The display scale is clamped where a placement takes it.
        {"unit scale of 1e4", doc("1.0", "[unit]\n (name)u\n (dscl)1e4\n" + palette + model), true},
        {"unit scale of 3e38", doc("1.0", "[unit]\n (name)u\n (dscl)3e38\n" + palette + model), true},
        {"layout at the bounds", layoutTrns("1e6,-1e6,1e6,0,1e30,0,1000,-1000,1000"), true},
        {"layer at the bounds", layerTrns("-1e6,1e6,0,-1e30,0,0,1000,1000,-1000"), true},
        {"bone at the bounds", vecs("1e6,-1e6,0,0,1e6,-1e6"), true},
        {"ik limits far beyond a turn", limits("1e30,0,0,-1e30,0,0"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        EXPECT_EQ(read(c.text, s), c.loads ? "" : zq::IO::Error::convertText);
    }
}

// A bone group names its parent by its index in the preorder of the bones
// read so far, in whatever order the groups come. The reference adds each
// bone under entry p of a fresh preorder walk.
void addBonesByPreorderWalk(Skeleton& sk, const std::vector<int>& parents) {
    sk.reset();
    sk.initialized = 1;
    sk.root.name = "b0";
    // The same vector that boneGroups writes for bone 0; the two functions must agree on all
    // numbers or the trees would differ for no fault of the reader.
    sk.root.vec = zq::Vec3(0.0, 0.0, 1.0);
    for (size_t i = 1; i < parents.size(); ++i) {
        // Walked afresh for each bone because adding a child shifts the indices of the bones after
        // it. That is slow but plainly correct, which suits a reference.
        zq::Mem1<Bone*> order = sk.bones();
        const float f = float(i);
        order.data[parents[i]]->addChild(zq::Vec3(f, 0.0, 0.0), zq::Vec3(0.0, f, 1.0), ("b" + std::to_string(i)).c_str());
    }
}

std::string boneGroups(const std::vector<int>& parents) {
    std::string out;
    for (size_t i = 0; i < parents.size(); ++i) {
        const std::string n = std::to_string(i);
        // Bone i carries i as the x of its head and the y of its vector, so a bone hung in the
        // wrong place is recognisable: bone 3 gets 3,0,0,0,3,1.
        out += " [bone]\n  (name)b" + n + "\n  (link)" + std::to_string(parents[i]) + "\n  (vecs)" +
               (i == 0 ? "0,0,0,0,0,1" : n + ",0,0,0," + n + ",1") + "\n";
    }
    return out;
}

// Preorder names and parent indices, the shape of a tree.
std::string shapeOf(Skeleton& sk) {
    zq::Mem1<Bone*> order = sk.bones();
    zq::Mem1<int> parents = sk.parentIndices();
    std::string out;
    for (int i = 0; i < order.count(); ++i) {
        const Bone& b = *order.data[i];
        out += b.name + "<" + std::to_string(parents.data[i]) + " " + std::to_string(b.pos.x) + " " +
               std::to_string(b.vec.y) + ";";
    }
    return out;
}

TEST(ProjectReaderTest, BoneTreesOfAnyShapeReadAsTheReferenceBuildsThem) {
    std::mt19937 rng(5);
    std::vector<int> random(maxBones, -1);
    // A remainder of i is at most i - 1, so each bone names a parent that has been read before it.
    for (int i = 1; i < maxBones; ++i) random[size_t(i)] = int(rng() % unsigned(i));
    std::vector<int> fan(maxBones, 0), chain(maxBones, -1);
    fan[0] = -1;
    // In a chain the preorder is the file order, so each bone names the one just before it and the
    // tree becomes as deep as it can be.
    for (int i = 1; i < maxBones; ++i) chain[size_t(i)] = i - 1;
    // In the first case the preorder is b0 b1 b2 after three groups. b3 goes under index 1 and
    // makes it b0 b1 b3 b2, b4 goes under index 2, now b3, and gives b0 b1 b3 b4 b2, and b5 ends
    // up last under the root.
    struct Case {
        const char* what;
        std::vector<int> parents;  // per bone group, in file order
        std::string preorder;      // expected names in preorder, when spelled out
    } cases[] = {
        // b3 goes under b1 (index 1); b4 names index 2, which is b3 by then.
        {"groups out of preorder", {-1, 0, 0, 1, 2, 0}, "b0 b1 b3 b4 b2 b5 "},
        {"4,095 siblings", fan, ""},
        {"4,095-deep chain", chain, ""},
        {"random tree of 4,096 bones", random, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        ASSERT_EQ(read(doc("1.0", unitText(palette + " [model]\n  (name)a\n" + boneGroups(c.parents))), s), "");
        Skeleton& got = (*s.currentUnit())->skeleton;
        EXPECT_EQ(got.initialized, 1);
        Skeleton expected;
        addBonesByPreorderWalk(expected, c.parents);
        // Compared as a truth value, as a failure would otherwise print the strings of thousands
        // of bones.
        EXPECT_TRUE(shapeOf(got) == shapeOf(expected)) << "the trees differ";
        if (!c.preorder.empty()) {
            std::string names;
            zq::Mem1<Bone*> order = got.bones();
            for (int i = 0; i < order.count(); ++i) names += order.data[i]->name + " ";
            EXPECT_EQ(names, c.preorder);
        }
        // Written in preorder and read again, the tree stays the same.
        zq::IO::Writer w;
        ASSERT_TRUE(writeDocument(w, s));
        Stage back;
        // The file now lists the bones in preorder, so the parent indices differ from those in the
        // first text although the tree is the same.
        ASSERT_EQ(read(w.out, back), "");
        EXPECT_TRUE(shapeOf((*back.currentUnit())->skeleton) == shapeOf(got)) << "the written tree differs";
    }
}

TEST(ProjectReaderTest, WrittenDocumentReadsBack) {
    Stage s;
    Unit& u = **s.currentUnit();
    // The comma is there to show what is lost: the writer stores the name as it is, and the reader
    // stops at the comma.
    u.name = "one,two";
    u.skeleton.initialized = 1;
    u.skeleton.root.name = "renamed";
    zq::IO::Writer w;
    ASSERT_TRUE(writeDocument(w, s));
    Stage back;
    ASSERT_EQ(read(w.out, back), "");
    const Unit& b = **back.currentUnit();
    EXPECT_EQ(b.name, "one");  // items end at a comma
    // A skeleton of the root alone is not stored.
    EXPECT_EQ(b.skeleton.root.name, "center");
    // Since nothing was stored for the skeleton, the new stage keeps its default root and the flag
    // stays off, although both were set before writing.
    EXPECT_EQ(b.skeleton.initialized, 0);
    EXPECT_TRUE(b.edge);
}

// Truncated and mutated copies of a full document either read or fail with
// one of the two errors; the sanitizers catch anything worse.
TEST(ProjectReaderTest, TruncatedAndMutatedDocumentsFailCleanly) {
    zq::IO::Writer w;
    ASSERT_TRUE(writeDocument(w, support::makeSampleStage()));
    const std::string full = w.out;
    std::mt19937 rng(11);
    int failed = 0, tries = 0;
    // The parser prints a line for a format error, and hundreds of broken streams would flood the
    // test's output.
    testing::internal::CaptureStdout();
    // The step is a hundredth of the length plus 1, which gives at most 100 cuts and can never be
    // 0. An empty stream is not among them.
    for (size_t cut = 1; cut < full.size(); cut += full.size() / 100 + 1, ++tries) {
        Stage s;
        // Counts an error text as one failure; a cut after a complete part may still read as a
        // shorter document.
        failed += !read(full.substr(0, cut), s).empty();
    }
    for (int k = 0; k < 150; ++k, ++tries) {
        std::string m = full;
        // Changes one to four bytes, by k % 4; a place may be hit twice, or get the value it had.
        for (int n = 0; n < 1 + k % 4; ++n) m[rng() % m.size()] = char(rng());
        Stage s;
        failed += !read(m, s).empty();
    }
    testing::internal::GetCapturedStdout();
    // A changed byte inside a name or colour can still make a readable document, so only a quarter
    // of the tries has to fail. That is enough to show that the damage reaches the reader.
    EXPECT_GT(failed, tries / 4);
}

}  // namespace
