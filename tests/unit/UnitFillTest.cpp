// The fill tool without a window: 3-D connected-component labelling (face
// neighbours only, numbering in scan order, the colour filter, any thread
// count against a plain flood fill), the region recolouring with mix colours
// and mirror images, and the fill's undo step.
#include <gtest/gtest.h>

#include <omp.h>

#include <deque>
#include <random>
#include <vector>

#include "app/EditState.h"
#include "unit/ConnectedComponents.h"
#include "unit/UnitFill.h"

namespace {

struct Voxel {
    int x, y, z;
    short colour;
};

void put(Model& m, const std::vector<Voxel>& voxels) {
    for (const Voxel& v : voxels) {
        m.state.data[m.index(v.x, v.y, v.z)] = 127;
        m.color.data[m.index(v.x, v.y, v.z)] = v.colour;
    }
}

std::shared_ptr<Model> layer(int sx, int sy, int sz, const std::vector<Voxel>& voxels) {
    auto m = std::make_shared<Model>();
    const int size[3] = {sx, sy, sz};
    m->clear(size);
    put(*m, voxels);
    return m;
}

int labelAt(const zq::Mem3<int>& labels, const Model& m, int x, int y, int z) { return labels.data[m.index(x, y, z)]; }

// Components by breadth-first flood fill, numbered in scan order.
int floodLabels(const Model& m, const short* colour, std::vector<int>& out) {
    const int sx = m.size[0], sy = m.size[1], sz = m.size[2];
    const int n = m.voxelCount();
    const auto part = [&](int i) { return m.state.data[i] >= 0 && (!colour || m.color.data[i] == *colour); };
    out.assign(size_t(n), -1);
    int next = 0;
    for (int s = 0; s < n; ++s) {
        if (!part(s) || out[size_t(s)] >= 0) continue;
        std::deque<int> queue{s};
        out[size_t(s)] = next;
        while (!queue.empty()) {
            const int i = queue.front();
            queue.pop_front();
            const int x = i % sx, y = (i / sx) % sy, z = i / (sx * sy);
            const int nb[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z}, {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
            for (const auto& c : nb) {
                if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= sx || c[1] >= sy || c[2] >= sz) continue;
                const int j = m.index(c[0], c[1], c[2]);
                if (part(j) && out[size_t(j)] < 0) {
                    out[size_t(j)] = next;
                    queue.push_back(j);
                }
            }
        }
        ++next;
    }
    return next;
}

}  // namespace

TEST(UnitFillTest, LabelsFaceNeighboursInScanOrder) {
    struct Case {
        const char* name;
        std::vector<Voxel> voxels;
        int components;
        std::vector<std::pair<Voxel, int>> labels;  // voxel -> expected label
    };
    const Case cases[] = {
        {"empty layer", {}, 0, {{{2, 2, 2, 0}, -1}}},
        {"touching along an edge", {{1, 1, 1, 0}, {2, 2, 1, 0}}, 2, {{{1, 1, 1, 0}, 0}, {{2, 2, 1, 0}, 1}}},
        {"touching at a corner", {{1, 1, 1, 0}, {2, 2, 2, 0}}, 2, {{{2, 2, 2, 0}, 1}}},
        {"face neighbours along z", {{3, 3, 0, 0}, {3, 3, 1, 0}, {3, 3, 2, 0}}, 1, {{{3, 3, 2, 0}, 0}}},
        // An arch: two legs met first in the scan are joined at the top, and
        // the number follows the first voxel of the joined component.
        {"arch joined above its legs",
         {{4, 0, 0, 0}, {4, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0},
          {3, 2, 0, 0}, {4, 2, 0, 0}, {2, 0, 3, 0}},
         2,
         {{{4, 0, 0, 0}, 0}, {{0, 1, 0, 0}, 0}, {{2, 0, 3, 0}, 1}}},
        // Scan order is x fastest, then y, then z: (4, 0, 0) comes before (0, 1, 0).
        {"numbered by first voxel", {{0, 1, 0, 0}, {4, 0, 0, 0}, {0, 0, 2, 0}}, 3,
         {{{4, 0, 0, 0}, 0}, {{0, 1, 0, 0}, 1}, {{0, 0, 2, 0}, 2}}},
        // A ring in the x-z plane closes on itself: one component.
        {"ring",
         {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {3, 1, 2, 0}, {3, 1, 3, 0}, {2, 1, 3, 0}, {1, 1, 3, 0},
          {1, 1, 2, 0}},
         1,
         {{{1, 1, 3, 0}, 0}, {{2, 1, 2, 0}, -1}}},
    };
    for (const Case& c : cases) {
        const auto m = layer(5, 4, 5, c.voxels);
        zq::Mem3<int> labels;
        EXPECT_EQ(labelConnected3D(labels, *m, nullptr), c.components) << c.name;
        EXPECT_EQ(labels.dims[0], 5);
        EXPECT_EQ(labels.dims[2], 5);
        for (const auto& [v, want] : c.labels) EXPECT_EQ(labelAt(labels, *m, v.x, v.y, v.z), want) << c.name;
    }
}

TEST(UnitFillTest, FullLayerIsOneComponentAndTheColourFilterSplitsIt) {
    auto m = layer(6, 6, 6, {});
    for (int i = 0; i < m->voxelCount(); ++i) {
        m->state.data[i] = 127;
        m->color.data[i] = short((i % 6) < 3 ? 1 : 2);  // x 0..2 colour 1, x 3..5 colour 2
    }
    zq::Mem3<int> labels;
    ASSERT_EQ(labelConnected3D(labels, *m, nullptr), 1);
    for (int i = 0; i < m->voxelCount(); ++i) ASSERT_EQ(labels.data[i], 0);
    const short two = 2;
    EXPECT_EQ(labelConnected3D(labels, *m, &two), 1);
    EXPECT_EQ(labelAt(labels, *m, 2, 3, 3), -1) << "another colour takes no part";
    EXPECT_EQ(labelAt(labels, *m, 3, 3, 3), 0);
    // State 0 takes part, negative states do not.
    m->state.data[m->index(0, 0, 0)] = 0;
    m->state.data[m->index(5, 5, 5)] = -1;
    EXPECT_EQ(labelConnected3D(labels, *m, nullptr), 1);
    EXPECT_EQ(labelAt(labels, *m, 0, 0, 0), 0);
    EXPECT_EQ(labelAt(labels, *m, 5, 5, 5), -1);
}

TEST(UnitFillTest, AnyThreadCountMatchesAFloodFill) {
    // Large enough to be labelled in slabs side by side: scattered voxels,
    // and long runs of random lengths (which the row scan skips in words).
    auto scattered = layer(37, 29, 41, {}), runs = layer(61, 23, 30, {});
    std::mt19937 rng(7);
    for (int i = 0; i < scattered->voxelCount(); ++i) {
        const unsigned r = rng();
        if (r % 100 < 55) {
            scattered->state.data[i] = 127;
            scattered->color.data[i] = short((r >> 8) % 3);
        }
    }
    for (int i = 0; i < runs->voxelCount();) {
        const unsigned r = rng();
        const int length = 1 + int(r % 29);
        const bool on = (r >> 8) % 3 != 0;
        for (int k = 0; k < length && i < runs->voxelCount(); ++k, ++i) {
            runs->state.data[i] = on ? 127 : -127;
            runs->color.data[i] = short((r >> 12) % 2);
        }
    }
    const short one = 1;
    for (const auto& m : {scattered, runs}) {
        for (const short* colour : {static_cast<const short*>(nullptr), &one}) {
            std::vector<int> expected;
            const int n = floodLabels(*m, colour, expected);
            ASSERT_GT(n, 1);
            for (int threads : {1, 3, 8}) {
                omp_set_num_threads(threads);
                zq::Mem3<int> labels;
                EXPECT_EQ(labelConnected3D(labels, *m, colour), n) << threads;
                int wrong = 0;
                for (int i = 0; i < m->voxelCount(); ++i) wrong += labels.data[i] != expected[size_t(i)];
                EXPECT_EQ(wrong, 0) << threads << " threads, " << m->size[0] << " wide";
            }
        }
    }
    omp_set_num_threads(omp_get_num_procs());
}

namespace {

// A fresh history whose current layer is 8 x 8 x 8 holding `voxels`.
class FillRegion : public ::testing::Test {
protected:
    void SetUp() override {
        resetUnitHistory(unitHistory);
        UnitUtil::resetEditState();
        UnitData::pickState.hover = UnitPick();
    }
    void TearDown() override {
        UnitUtil::resetEditState();
        UnitData::pickState.hover = UnitPick();
        resetUnitHistory(unitHistory);
    }
    static Model& make(const std::vector<Voxel>& voxels) {
        Unit& u = currentUnit();
        u.layers.data[0] = layer(8, 8, 8, voxels);
        u.updateCurrentLayer();
        return *u.layers.data[0];
    }
    static short colourAt(int x, int y, int z) {
        const Model& m = *currentUnit().currentLayer();
        return m.color.data[m.index(x, y, z)];
    }
    static signed char stateAt(int x, int y, int z) {
        const Model& m = *currentUnit().currentLayer();
        return m.state.data[m.index(x, y, z)];
    }
};

}  // namespace

TEST_F(FillRegion, RecoloursOnlyTheFaceConnectedRegionOfOneColour) {
    // A U of colour 1 around a voxel of colour 2, a diagonal neighbour of
    // colour 1, and a separate block of colour 1.
    make({{1, 1, 1, 1}, {1, 2, 1, 1}, {1, 3, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {3, 2, 1, 1}, {3, 3, 1, 1},
          {2, 2, 1, 2}, {4, 4, 1, 1}, {6, 6, 6, 1}});
    Unit& u = currentUnit();
    u.colorIndex = 5;
    ASSERT_TRUE(fillComponent(u, zq::Vec3(1, 3, 1), 0));
    for (const Voxel v : {Voxel{1, 1, 1, 0}, Voxel{2, 1, 1, 0}, Voxel{3, 3, 1, 0}, Voxel{1, 3, 1, 0}})
        EXPECT_EQ(colourAt(v.x, v.y, v.z), 5);
    EXPECT_EQ(colourAt(2, 2, 1), 2) << "another colour inside the U";
    EXPECT_EQ(colourAt(4, 4, 1), 1) << "touches the U only at an edge";
    EXPECT_EQ(colourAt(6, 6, 6), 1) << "another region";
    EXPECT_FALSE(fillComponent(u, zq::Vec3(1, 1, 1), 0)) << "already the current colour";
    EXPECT_FALSE(fillComponent(u, zq::Vec3(0, 0, 0), 0)) << "an empty voxel";
    // Points are rounded half away from zero and clamped into the layer.
    u.colorIndex = 6;
    EXPECT_TRUE(fillComponent(u, zq::Vec3(6.4f, 5.6f, 5.5f), 0));
    EXPECT_EQ(colourAt(6, 6, 6), 6);
    EXPECT_FALSE(fillComponent(u, zq::Vec3(100, -100, 3.6f), 0)) << "clamped onto (7, 0, 4), which is empty";
}

TEST_F(FillRegion, MixColoursAndMirrorImages) {
    std::vector<Voxel> row;
    for (int x = 0; x < 4; ++x) row.push_back({x, 0, 0, 1});
    row.push_back({7, 0, 0, 3});  // the mirror image of (0, 0, 0): another colour
    row.push_back({5, 0, 0, 3});  // mirror of (2, 0, 0)
    make(row);
    Unit& u = currentUnit();
    u.colorIndex = 1024;
    u.colorMix.mode = 0;
    addSource(u.colorMix, 8);
    addSource(u.colorMix, 9);
    ASSERT_TRUE(fillComponent(u, zq::Vec3(0, 0, 0), 1));
    EXPECT_EQ(colourAt(0, 0, 0), 8);
    EXPECT_EQ(colourAt(1, 0, 0), 9);
    EXPECT_EQ(colourAt(2, 0, 0), 8);
    EXPECT_EQ(colourAt(7, 0, 0), 8) << "the image of (0, 0, 0) takes its colour";
    EXPECT_EQ(colourAt(5, 0, 0), 8);
    EXPECT_LT(stateAt(6, 0, 0), 0) << "empty images stay empty";
    EXPECT_LT(stateAt(4, 0, 0), 0);
}

TEST_F(FillRegion, OneUndoStepPerEffectiveFill) {
    make({{2, 2, 2, 1}, {3, 2, 2, 1}});
    Unit& before = currentUnit();
    before.colorIndex = 4;
    UnitPick& hover = UnitData::pickState.hover;
    hover.valid = 1;
    hover.hitCell = zq::Vec3(2, 2, 2);
    struct Case {
        int kind;
        zq::Vec3 cell;
        int steps;  // the step after the press
    };
    const Case cases[] = {
        {2, zq::Vec3(2, 2, 2), 0},  // the grid box's wall: nothing
        {0, zq::Vec3(2, 2, 2), 0},
        {1, zq::Vec3(5, 5, 5), 0},  // no voxel of the current layer there
        {1, zq::Vec3(2, 2, 2), 1},
        {1, zq::Vec3(3, 2, 2), 1},  // already the current colour: taken back
    };
    for (const Case& c : cases) {
        hover.kind = c.kind;
        hover.hitCell = c.cell;
        UnitFill::fill(hover);
        EXPECT_EQ(unitHistory.currentStep, c.steps) << c.kind;
        EXPECT_EQ(unitHistory.newest, c.steps);
    }
    EXPECT_EQ(colourAt(3, 2, 2), 4);
    const Model& old = *before.currentLayer();
    EXPECT_EQ(old.color.data[old.index(3, 2, 2)], 1) << "the earlier snapshot keeps its colours";
    UnitUtil::stepHistory(-1);
    EXPECT_EQ(colourAt(3, 2, 2), 1);
}
