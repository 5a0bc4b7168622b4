// The layer settings tool without a window: resampling turns, grows, shrinks
// and shifts layer content; the size, turn and name limits of its panel; one
// undo step for "ok"; Ctrl+Z right after "ok" undoes that step only.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "app/EditState.h"
#include "document/HistoryStep.h"
#include "support/ImGuiHarness.h"
#include "support/VoxelCount.h"
#include "unit/UnitLayer.h"

namespace {

// A 48^3 layer with a scattered pattern of coloured voxels.
std::unique_ptr<Model> patterned() {
    auto m = std::make_unique<Model>();
    m->clear(nullptr);
    m->name = "stones";
    m->transform.pos = zq::Vec3(1, 2, 3);
    // The fixed seed makes the pattern the same on each run, so a failing voxel can be found
    // again.
    unsigned x = 12345;
    for (int i = 0; i < m->voxelCount(); ++i) {
        // The multiplication overflows on purpose: unsigned arithmetic wraps modulo 2^32. The low
        // bits of such a sequence repeat after short periods, so the voxel choice below reads from
        // bit 16 up.
        x = x * 1103515245u + 12345u;
        // About one voxel in seven is filled. The rest stay as clear left them, which gives the
        // mappings empty source voxels to check as well as solid ones.
        if ((x >> 16) % 7 == 0) {
            m->state.data[i] = 127;
            m->color.data[i] = short((x >> 8) % 128);
        }
    }
    return m;
}

// Reads the grid that resample leaves in the shared record, so call it only after a resample. Each
// call dereferences the record anew, so it follows the latest result.
const Model& target() { return *UnitLayer::record.resampleTarget; }

// The target voxel (x, y, z) against the source voxel (sx, sy, sz), or empty when outside.
void expectFrom(const Model& src, int x, int y, int z, int sx, int sy, int sz) {
    const Model& t = target();
    const int i = t.index(x, y, z);
    // The inside test must come first: it keeps index and the array read from being reached with
    // coordinates such as -1 or 51. A negative state counts as empty, and the target must then
    // hold exactly -127; its colour is not compared.
    if (!src.isInside(sx, sy, sz) || src.state.data[src.index(sx, sy, sz)] < 0) {
        ASSERT_EQ(t.state.data[i], -127) << x << " " << y << " " << z;
        return;
    }
    const int j = src.index(sx, sy, sz);
    // A failed ASSERT returns from this helper only. The loops of the calling test go on to the
    // next voxel, so a wrong mapping reports many positions, each with its coordinates.
    ASSERT_EQ(t.state.data[i], src.state.data[j]) << x << " " << y << " " << z;
    ASSERT_EQ(t.color.data[i], src.color.data[j]) << x << " " << y << " " << z;
}

// One resample call and its expected result, written as the inverse mapping from target to source.
// The mapping is a plain function pointer, so its lambda cannot capture; sizes and shifts appear
// in it as literal numbers.
struct Mapping {
    const char* what;
    std::array<int, 3> size, offset;
    int angle;
    // The source voxel of target (x, y, z).
    std::array<int, 3> (*from)(int x, int y, int z);
};

}  // namespace

TEST(UnitLayerTest, ResamplingMapsEveryTargetVoxelToItsSource) {
    const auto src = patterned();
    // Content stays centred, so each axis is displaced by half the size difference: 48 to 64 gives
    // (64 - 48) / 2 = 8, and 48 to 13 starts at source 17, half of 35 rounded down. The turn into
    // 40 x 48 x 56 combines both: target z has a margin of 4, so source x is 47 - (z - 4) = 51 -
    // z.
    const Mapping cases[] = {
        {"a quarter turn", {48, 48, 48}, {0, 0, 0}, 90,
         [](int x, int y, int z) { return std::array<int, 3>{47 - z, y, x}; }},
        {"a turn back", {48, 48, 48}, {0, 0, 0}, -90,
         [](int x, int y, int z) { return std::array<int, 3>{z, y, 47 - x}; }},
        {"half a turn", {48, 48, 48}, {0, 0, 0}, 180,
         [](int x, int y, int z) { return std::array<int, 3>{47 - x, y, 47 - z}; }},
        {"grown to 64: centred", {64, 64, 64}, {0, 0, 0}, 0,
         [](int x, int y, int z) { return std::array<int, 3>{x - 8, y - 8, z - 8}; }},
        {"shrunk to 32 x 40 x 13", {32, 40, 13}, {0, 0, 0}, 0,
         [](int x, int y, int z) { return std::array<int, 3>{x + 8, y + 4, z + 17}; }},
        {"turned into 40 x 48 x 56", {40, 48, 56}, {0, 0, 0}, 90,
         [](int x, int y, int z) { return std::array<int, 3>{51 - z, y, x + 4}; }},
        {"shifted", {48, 48, 48}, {3, 0, -2}, 0,
         [](int x, int y, int z) { return std::array<int, 3>{x - 3, y, z + 2}; }},
        {"shifted out of the grid", {48, 48, 48}, {60, 0, 0}, 0,
         [](int x, int y, int z) { return std::array<int, 3>{x - 60, y, z}; }},
        // A shift field holds any 32-bit number; nothing is left in the grid.
        {"grown and shifted as far as a field goes", {64, 64, 64}, {INT_MAX, 0, 0}, 0,
         [](int, int y, int z) { return std::array<int, 3>{-1, y, z}; }},
        {"turned and shifted both ways as far as a field goes", {48, 48, 48}, {INT_MIN, 0, INT_MAX}, 90,
         [](int, int y, int z) { return std::array<int, 3>{-1, y, z}; }},
    };
    for (const Mapping& c : cases) {
        SCOPED_TRACE(c.what);
        UnitLayer::resample(*src, {0, 0, 0, c.size[0], c.size[1], c.size[2]}, c.offset, c.angle);
        const Model& t = target();
        ASSERT_EQ(t.size[0], c.size[0]);
        ASSERT_EQ(t.size[1], c.size[1]);
        ASSERT_EQ(t.size[2], c.size[2]);
        EXPECT_EQ(t.name, "stones");
        EXPECT_FLOAT_EQ(t.transform.pos.y, 2);
        // Walks the whole target rather than the source, so voxels that should have stayed empty
        // are checked too.
        for (int z = 0; z < c.size[2]; ++z)
            for (int y = 0; y < c.size[1]; ++y)
                for (int x = 0; x < c.size[0]; ++x) {
                    const std::array<int, 3> s = c.from(x, y, z);
                    expectFrom(*src, x, y, z, s[0], s[1], s[2]);
                }
    }
}

TEST(UnitLayerTest, TheFirstVoxelLandsWhereTheCornerCases) {
    auto src = std::make_unique<Model>();
    src->clear(nullptr);
    src->state.data[src->index(0, 5, 0)] = 127;
    UnitLayer::resample(*src, {0, 0, 0, 48, 48, 48}, {0, 0, 0}, 90);
    EXPECT_EQ(target().state.data[target().index(0, 5, 47)], 127) << "source (0, y, 0) lands at (0, y, 47)";
    // Clearing removes the first voxel, so the count of one at the end can only come from the
    // second.
    src->clear(nullptr);
    src->state.data[0] = 127;
    UnitLayer::resample(*src, {0, 0, 0, 64, 64, 64}, {0, 0, 0}, 0);
    EXPECT_EQ(target().state.data[target().index(8, 8, 8)], 127) << "48 -> 64 moves (0, 0, 0) to (8, 8, 8)";
    EXPECT_EQ(support::solidVoxels(target()), 1);
}

// The expected sizes keep an axis within 8 to 512 and also bound the volume by cutting the first
// axis: 200 x 256 x 256 is 13,107,200 voxels and becomes 104 x 256 x 256, or 6,815,744. The 13
// shows that a size need not be a multiple of 8.
TEST(UnitLayerTest, PanelLimits) {
    struct SizeCase {
        std::array<int, 3> typed, expected;
    } sizes[] = {
        {{600, 48, 48}, {512, 48, 48}},
        {{200, 256, 256}, {104, 256, 256}},
        {{0, 48, 48}, {8, 48, 48}},
        {{13, 48, 48}, {13, 48, 48}},
        {{512, 512, 512}, {24, 512, 512}},
    };
    for (const SizeCase& c : sizes) EXPECT_EQ(UnitLayer::limitSize(c.typed), c.expected) << c.typed[0];
    struct AngleCase {
        int typed, expected;
    } angles[] = {{270, -90}, {-270, 90}, {180, 180}, {-180, -180}, {90, 90}, {100, 90}, {45, 0}, {360, -90}};
    for (const AngleCase& c : angles) EXPECT_EQ(UnitLayer::limitAngle(c.typed), c.expected) << c.typed;
}

TEST(UnitLayerTest, NameBuffersAreBounded) {
    struct Case {
        const char* what;
        std::string name;
        std::string expected;
    } cases[] = {
        {"a short name", "model", "model"},
        {"255 bytes fit", std::string(255, 'a'), std::string(255, 'a')},
        {"a longer name is cut", std::string(300, 'b'), std::string(255, 'b')},
        {"cut between characters", "x" + [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += "\xc3\xa9";
             return s;
         }(),
         "x" + [] {
             std::string s;
             for (int i = 0; i < 127; ++i) s += "\xc3\xa9";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        char buffer[256];
        // Filled with a non-zero byte so that the comparison depends on nameBuffer writing its own
        // terminator; a zeroed buffer would hide a missing one. With the terminator, 255 of the
        // 256 bytes are left for the name.
        std::memset(buffer, '#', sizeof buffer);
        UnitLayer::nameBuffer(c.name, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.expected) << c.what;
    }
}

// The history and the tool's record are shared by the whole process, so SetUp resets both. It
// leaves two layers, each with one voxel at x equal to its index, which tells them apart after a
// resize. The record's size is not set here: each test sets it before apply.
class UnitLayerApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUnitHistory(unitHistory);
        Unit& u = currentUnit();
        u.addLayer(-1);
        for (int i = 0; i < 2; ++i) {
            Model& m = **u.detachLayer((signed char)i);
            m.state.data[m.index(i, 0, 0)] = 127;
            m.color.data[m.index(i, 0, 0)] = 3;
        }
        // Apply replaces a step it still has on record, so one left by an earlier test must not
        // carry over.
        UnitLayer::record.appliedStep = UnitStep();
        UnitLayer::record.offset = {0, 0, 0};
        UnitLayer::record.angle = 0;
    }
};

TEST_F(UnitLayerApplyTest, OkIsOneUndoStepForEveryLayer) {
    // This is the size the layers already have, and SetUp zeroed the shift and the angle.
    UnitLayer::record.size = {48, 48, 48};
    UnitLayer::apply();
    EXPECT_EQ(unitHistory.currentStep, 0) << "nothing to do: no step";
    UnitLayer::record.size = {64, 64, 64};
    UnitLayer::apply();
    ASSERT_EQ(unitHistory.currentStep, 1);
    for (int i = 0; i < 2; ++i) {
        const Model& m = *currentUnit().layers.data[i];
        ASSERT_EQ(m.size[0], 64);
        // Growing from 48 to 64 moves content by 8 on each axis, so (i, 0, 0) lands at (8 + i, 8,
        // 8).
        EXPECT_EQ(m.state.data[m.index(8 + i, 8, 8)], 127) << "layer " << i;
        EXPECT_TRUE(m.usedColors.data[3]);
    }
    UnitLayer::apply();
    EXPECT_EQ(unitHistory.currentStep, 1) << "a second apply replaces the step";
    EXPECT_EQ(currentUnit().layers.data[0]->size[0], 64) << "from the unit as it was";
    // A single step back must restore both layers, size and voxels alike.
    UnitUtil::stepHistory(-1);
    for (int i = 0; i < 2; ++i) {
        const Model& m = *currentUnit().layers.data[i];
        EXPECT_EQ(m.size[0], 48);
        EXPECT_EQ(m.state.data[m.index(i, 0, 0)], 127);
    }
}

TEST_F(UnitLayerApplyTest, CtrlZRightAfterOkUndoesThatStepOnly) {
    ImGuiHarness gui;
    openKeptStep(unitHistory);  // an earlier edit
    UnitLayer::record.size = {32, 32, 32};
    UnitLayer::apply();
    ASSERT_EQ(unitHistory.currentStep, 2);
    // The controller steps back first, then tells the tool.
    UnitUtil::stepHistory(-1);
    UnitLayer tool;
    gui.newFrame();
    // The step back has already gone from 2 to 1, so the tool must not step again. It only drops
    // the applied step, which brings newest down to 1 and leaves nothing to redo.
    tool.onHistoryKey(-1);
    gui.endFrame();
    EXPECT_EQ(unitHistory.currentStep, 1) << "the earlier edit stays";
    EXPECT_EQ(unitHistory.newest, 1) << "the applied step is gone";
    EXPECT_FALSE(UnitLayer::record.appliedStep.isOpen());
    EXPECT_EQ(currentUnit().layers.data[0]->size[0], 48);
}
