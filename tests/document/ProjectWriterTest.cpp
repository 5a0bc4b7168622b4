/*
 * Checks the text and binary blocks that writeDocument produces from a Stage, and the inputs for
 * which it must return false. Tests build a stage in memory, then either compare the output with
 * literal text, whole or by searching for single entries, or give the writer a value it has to
 * refuse. Successful writes go through one helper that also looks at the writer's state
 * afterwards. The refusal tests call writeDocument themselves, because that helper expects
 * success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "document/IOWriter.h"
#include "document/ProjectWriter.h"

namespace {

using namespace std::string_literals;

// The checks are EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
// value. After a failed write the text still comes back and the caller's comparison runs too.
std::string write(const Stage& s) {
    zq::IO::Writer w;
    EXPECT_TRUE(writeDocument(w, s));
    EXPECT_TRUE(w.groups.empty());
    return w.out;
}

const std::string header = "(.zvr)1.0\n(.env)win 0.10.5\n";
// The default palette: entry 0 is 80% grey, the rest white and unused.
const std::string defaultPalette = " {palette}4,\xCC\xCC\xCC\xFF\n";

// With its layer still empty, the model group has no {bin0} or {bin1} block, and an untouched
// stage yields no [bone] or [layout] group.
TEST(ProjectWriterTest, DefaultStage) {
    Stage s;
    EXPECT_EQ(write(s), header + "[unit]\n (name)model\n (size)48,48,48\n" + defaultPalette +
                            " [model]\n  (option)edge\n  (name)layer 01\n");
}

TEST(ProjectWriterTest, EveryEntryOfAUnitBonesAndLayout) {
    Stage s;
    Unit& u = **s.currentUnit();
    u.name = "u";
    u.grid = true;
    const int one[3] = {1, 1, 1};
    Model& m = *u.layers.data[0];
    m.clear(one);
    m.state.data[0] = 127;
    m.color.data[0] = 5;
    m.updateMesh(u);  // marks colour 5 as used: the palette keeps entries 0..5
    u.setLayerVisible(0, false);
    u.skeleton.initialized = 1;
    Bone* b = u.skeleton.root.addChild(zq::Vec3(0, 1, 0), zq::Vec3(0, 2.5, 0), "b");
    const int ref = 0;
    b->refs.append(&ref, 1);
    Bone::IK ik;
    ik.lock = true;
    ik.min = zq::Vec3(-10, 0, 0);
    ik.max = zq::Vec3(10, 20, 30);
    b->ik.append(&ik, 1);
    s.insertLayout(-1);
    s.layout(0)->unit = s.units.data[0];
    s.layout(0)->transform.pos = zq::Vec3(1, 2, 3);
    s.layout(0)->transform.rot = zq::Vec3(0, 90, 0);

    const std::string white = "\xFF\xFF\xFF\xFF";
    // The palette's 24 bytes are six entries of four: grey entry 0 and five whites, up to the used
    // colour 5. The s suffix takes the length from the literal, so the zero bytes in the binary
    // blocks survive; as plain char pointers they would end at the first zero. In (limi) the
    // maximum comes before the minimum, and (trns) holds position, rotation and scale in that
    // order.
    const std::string expected = header + "[unit]\n (name)u\n (size)1,1,1\n {palette}24,\xCC\xCC\xCC\xFF" + white + white +
                                 white + white + white + "\n [model]\n  (option)edge,grid,hidden\n  (name)layer 01\n" +
                                 "  {bin0}16,\x01\x00\x00\x00\x07\x01\x05\x00\x00\x00\x05\x34\x80\x0A\xF0\x01\n"s +
                                 "  {bin1}13,\x01\x00\x00\x00\x00\x05\x01\x01\x00\x00\x00\x07\x00\n"s +
                                 " [bone]\n  (name)center\n  (link)-1\n  (vecs)0.0,0.0,0.0,0.0,0.0,0.0\n" +
                                 " [bone]\n  (name)b\n  (link)0\n  (vecs)0.0,1.0,0.0,0.0,2.5,0.0\n  (refs)0\n" +
                                 "  [ik]\n   (lock)1\n   (limi)10.0,20.0,30.0,-10.0,0.0,0.0\n" +
                                 "[layout]\n (unit)0\n (trns)1,2,3,0,90,0,1,1,1\n";
    EXPECT_EQ(write(s), expected);
}

// The palette is cut after the last entry that is coloured or in use, whichever rule applies:
// entry 140 coloured means 141 entries, so 564 bytes. An all-white, unused palette still gets its
// line, with a count of 0.
TEST(ProjectWriterTest, PaletteCountFollowsColoursAndUse) {
    struct Case {
        const char* what;
        int colored;   // entry given a colour, or -1
        int used;      // entry marked used by the layer, or -1
        int paletteSize;
        int expectedBytes;
    } cases[] = {
        {"all white", -1, -1, 128, 0},
        {"last coloured entry", 140, -1, 200, 4 * 141},
        {"white entry in use", -1, 90, 128, 4 * 91},
        {"used past the palette's end", -1, 300, 128, 4 * 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        Unit& u = **s.currentUnit();
        // The size has to be set before the colour, because setPaletteRGBA ignores an index past
        // the end: entry 140 would be lost in the default 128.
        u.palette.reset(c.paletteSize);
        if (c.colored >= 0) u.setPaletteRGBA(c.colored, zq::Col4{1, 2, 3, 4});
        if (c.used >= 0) u.layers.data[0]->usedColors.data[c.used] = true;
        const std::string out = write(s);
        EXPECT_NE(out.find("{palette}" + std::to_string(c.expectedBytes) + ","), std::string::npos);
    }
}

TEST(ProjectWriterTest, LayersOfOtherSizesCarryTheirOwnSize) {
    Stage s;
    Unit& u = **s.currentUnit();
    u.addLayer(-1);
    u.addLayer(-1);
    // Shrinking waits until both layers exist. A new layer takes the current layer's extents, so a
    // third one added after this would be 8,9,10 as well.
    const int small[3] = {8, 9, 10};
    u.layers.data[1]->clear(small);
    const std::string out = write(s);
    // Layer 1 sets its size; layer 2 has the unit's size again and says so.
    EXPECT_NE(out.find("  (name)layer 02\n  (size)8,9,10\n"), std::string::npos);
    EXPECT_NE(out.find("  (name)layer 03\n  (size)48,48,48\n"), std::string::npos);
    EXPECT_EQ(out.find("  (name)layer 01\n  (size)"), std::string::npos);
}

TEST(ProjectWriterTest, NamesStayReadable) {
    Stage s;
    Unit& u = **s.currentUnit();
    // An empty unit name is written as "model". A line break inside a name becomes a space, as it
    // would otherwise end the entry early.
    u.name = "";
    u.layers.data[0]->name = "two\nlines";
    const std::string out = write(s);
    EXPECT_NE(out.find(" (name)model\n"), std::string::npos);
    EXPECT_NE(out.find("  (name)two lines\n"), std::string::npos);
}

TEST(ProjectWriterTest, LayoutOfAForeignUnitIsLeftOut) {
    Stage s;
    s.insertLayout(-1);
    s.layout(0)->unit = std::make_shared<Unit>();
    s.insertLayout(-1);
    s.layout(1)->unit = s.units.data[0];
    const std::string out = write(s);
    EXPECT_EQ(out.find("(unit)-1"), std::string::npos);
    EXPECT_NE(out.find("[layout]\n (unit)0\n"), std::string::npos);
    // The first and last match being the same place means a single layout group was written; the
    // check above rules out that both are npos.
    EXPECT_EQ(out.find("[layout]"), out.rfind("[layout]"));
}

TEST(ProjectWriterTest, UnencodableColourFailsTheWrite) {
    Stage s;
    Model& m = *(*s.currentUnit())->layers.data[0];
    m.state.data[0] = 127;
    // 256 is one more than a single byte can hold.
    m.color.data[0] = 256;
    zq::IO::Writer w;
    EXPECT_FALSE(writeDocument(w, s));
}

TEST(ProjectWriterTest, NumbersTheReaderRefusesFailTheWrite) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(Stage&)> set;
    } cases[] = {
        {"bone vector of forty nines", [&](Stage& s) {
             Skeleton& sk = (*s.currentUnit())->skeleton;
             sk.root.addChild(zq::Vec3(0, 0, 0), zq::Vec3(0, inf, 0), "b");
         }},
        {"bone offset beyond the bound", [](Stage& s) {
             Skeleton& sk = (*s.currentUnit())->skeleton;
             // 2e6 is finite, as is the 1e20 scale further down, so a writer that tested just for
             // infinity and NaN would fail here.
             sk.root.addChild(zq::Vec3(0, 0, 0), zq::Vec3(0, 1, 0), "b")->pos = zq::Vec3(2e6, 0, 0);
         }},
        {"ik limit not a number", [](Stage& s) {
             Bone::IK ik;
             ik.lock = true;
             ik.max = zq::Vec3(std::nanf(""), 0, 0);
             Skeleton& sk = (*s.currentUnit())->skeleton;
             sk.root.addChild(zq::Vec3(0, 0, 0), zq::Vec3(0, 1, 0), "b")->ik.append(&ik, 1);
         }},
        {"layout scaled 1e20", [](Stage& s) {
             s.insertLayout(-1);
             s.layout(0)->unit = s.units.data[0];
             s.layout(0)->transform.scale = zq::Vec3(1e20, 1e20, 1e20);
         }},
        {"layout angle infinite", [&](Stage& s) {
             s.insertLayout(-1);
             s.layout(0)->unit = s.units.data[0];
             s.layout(0)->transform.rot.y = inf;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        c.set(s);
        zq::IO::Writer w;
        EXPECT_FALSE(writeDocument(w, s));
    }
}

}  // namespace
