// 3-D connected components: face neighbours join, edges and corners do not,
// any shape joins whole, a colour filter keeps other colours out, and the
// numbering follows the scan order of each component's first voxel.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>

#include "unit/ConnectedComponents.h"

namespace {

struct Voxel {
    int x, y, z;
    short colour;
};

// A 6 x 5 x 4 layer holding the voxels.
std::unique_ptr<Model> layer(std::initializer_list<Voxel> voxels) {
    auto m = std::make_unique<Model>();
    const int size[3] = {6, 5, 4};
    m->clear(size);
    for (const Voxel& v : voxels) {
        m->state.data[m->index(v.x, v.y, v.z)] = 127;
        m->color.data[m->index(v.x, v.y, v.z)] = v.colour;
    }
    return m;
}

int labelAt(const zq::Mem3<int>& l, const Model& m, int x, int y, int z) { return l.data[m.index(x, y, z)]; }

}  // namespace

TEST(VoxelLabelTest, ComponentsByFaceNeighbours) {
    struct Case {
        const char* what;
        Model* model;
        const short* filter;
        int count;
    };
    const short red = 3;
    const auto none = layer({});
    const auto edge = layer({{1, 1, 1, 0}, {2, 2, 1, 0}});
    const auto corner = layer({{1, 1, 1, 0}, {2, 2, 2, 0}});
    // A U in the x-y plane: its arms meet only through the last row.
    const auto u = layer({{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}, {2, 1, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}});
    const auto mixed = layer({{0, 0, 0, 3}, {1, 0, 0, 5}, {2, 0, 0, 3}});
    const Case cases[] = {
        {"no voxel", none.get(), nullptr, 0},
        {"an edge apart", edge.get(), nullptr, 2},
        {"a corner apart", corner.get(), nullptr, 2},
        {"a U is one piece", u.get(), nullptr, 1},
        {"colours do not matter without a filter", mixed.get(), nullptr, 1},
        {"another colour splits the row", mixed.get(), &red, 2},
    };
    for (const Case& c : cases) {
        zq::Mem3<int> labels;
        EXPECT_EQ(labelConnected3D(labels, *c.model, c.filter), c.count) << c.what;
        EXPECT_EQ(labels.count(), c.model->voxelCount()) << c.what;
        std::set<int> seen;
        for (int i = 0; i < labels.count(); ++i) {
            const bool part = c.model->state.data[i] >= 0 && (!c.filter || c.model->color.data[i] == *c.filter);
            EXPECT_EQ(labels.data[i] >= 0, part) << c.what << " at " << i;
            if (part) seen.insert(labels.data[i]);
        }
        EXPECT_EQ(int(seen.size()), c.count) << c.what;
    }
}

TEST(VoxelLabelTest, NumbersFollowTheFirstVoxelOfEachComponent) {
    // Three pieces, numbered by their first voxel (x fastest, then y, then z).
    const auto model = layer({{5, 4, 0, 0}, {5, 4, 1, 0}, {0, 0, 1, 0}, {0, 0, 3, 0}, {0, 1, 3, 0}});
    const Model& m = *model;
    zq::Mem3<int> labels;
    ASSERT_EQ(labelConnected3D(labels, m, nullptr), 3);
    EXPECT_EQ(labelAt(labels, m, 5, 4, 0), 0);
    EXPECT_EQ(labelAt(labels, m, 5, 4, 1), 0);
    EXPECT_EQ(labelAt(labels, m, 0, 0, 1), 1);
    EXPECT_EQ(labelAt(labels, m, 0, 0, 3), 2);
    EXPECT_EQ(labelAt(labels, m, 0, 1, 3), 2);
}

TEST(VoxelLabelTest, AFullLayerIsOneComponent) {
    Model m;
    const int size[3] = {7, 3, 5};
    m.clear(size);
    m.state.fill(127);
    zq::Mem3<int> labels;
    EXPECT_EQ(labelConnected3D(labels, m, nullptr), 1);
    for (int i = 0; i < labels.count(); ++i) ASSERT_EQ(labels.data[i], 0);
}
