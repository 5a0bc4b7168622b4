#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "document/LayerMesher.h"
#include "document/Model.h"
#include "zq/RuntimeSettings.h"

namespace {

zq::Mem1<zq::Material> whitePalette(int n = 128) {
    zq::Mem1<zq::Material> p;
    p.reset(n);
    return p;
}

std::shared_ptr<Model> layerOf(int sx, int sy, int sz) {
    auto m = std::make_shared<Model>();
    const int s[3] = {sx, sy, sz};
    m->clear(s);
    return m;
}

void setVoxel(Model& m, int x, int y, int z, int state = 127, short color = 0) {
    m.state.data[m.index(x, y, z)] = (signed char)state;
    m.color.data[m.index(x, y, z)] = color;
}

// Coordinate c on axis a, moved in from the far border of a smaller layer.
int inside(const Model& m, int a, int c) { return std::min(c, m.size[a] - 2); }

bool sameVec(const zq::Vec3& a, const zq::Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

template <class T>
bool sameBytes(const zq::Mem1<T>& a, const zq::Mem1<T>& b) {
    return a.count() == b.count() && (a.count() == 0 || std::memcmp(a.data, b.data, sizeof(T) * a.count()) == 0);
}

TEST(ModelTest, NewLayerIsAnEmpty48Cube) {
    Model m;
    EXPECT_EQ(m.size[0], 48);
    EXPECT_EQ(m.size[1], 48);
    EXPECT_EQ(m.size[2], 48);
    EXPECT_EQ(m.name, "layer 01");
    ASSERT_EQ(m.state.count(), 48 * 48 * 48);
    ASSERT_EQ(m.color.count(), 48 * 48 * 48);
    for (int i = 0; i < m.state.count(); ++i) {
        ASSERT_EQ(m.state.data[i], -127);
        ASSERT_EQ(m.color.data[i], -1);
    }
    EXPECT_EQ(m.usedColors.count(), 512);
    EXPECT_EQ(m.aux.count(), 0);
    ASSERT_TRUE(m.mesh);
    EXPECT_EQ(m.mesh->triangles.count(), 0);
}

TEST(ModelTest, ClearTakesAnotherLayerAsItsSize) {
    auto a = layerOf(3, 4, 5);
    Model b;
    b.clear(a->size);
    EXPECT_EQ(b.size[0], 3);
    EXPECT_EQ(b.size[2], 5);
    EXPECT_EQ(b.state.count(), 60);
    b.clear(b.size);  // its own size
    EXPECT_EQ(b.state.count(), 60);
}

TEST(ModelTest, IsInside) {
    Model m;
    struct Case {
        double x, y, z;
        bool inside;
    } cases[] = {{-0.01, 0, 0, false}, {0, 0, 0, true}, {47, 47, 47, true}, {47.5, 0, 0, false}, {0, 48, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(m.isInside(c.x, c.y, c.z), c.inside) << c.x << " " << c.y << " " << c.z;
}

TEST(ModelTest, GetMatCentresTheGrid) {
    Model m;
    zq::Mat M = m.getMat();
    ASSERT_EQ(M.rows(), 4);
    ASSERT_EQ(M.cols(), 4);
    EXPECT_FLOAT_EQ(M(0, 3), -23.5f);
    EXPECT_FLOAT_EQ(M(1, 3), -23.5f);
    EXPECT_FLOAT_EQ(M(2, 3), -23.5f);
    EXPECT_FLOAT_EQ(M(0, 0) * 47 + M(0, 3), 23.5f);

    m.transform.scale = zq::Vec3(2.0, 1.0, 1.0);
    m.transform.pos = zq::Vec3(1.0, 2.0, 3.0);
    M = m.getMat();
    EXPECT_FLOAT_EQ(M(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(M(0, 3), 1.0f - 47.0f);  // pose * scale * centring
    EXPECT_FLOAT_EQ(M(1, 3), 2.0f - 23.5f);
    zq::Mat P = m.getPoseMat();
    EXPECT_FLOAT_EQ(P(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(P(0, 3), 1.0f);
    EXPECT_FLOAT_EQ(P(3, 3), 1.0f);
}

TEST(ModelTest, CopyFromCopiesGridsButNeverTheMesh) {
    auto a = layerOf(2, 2, 2);
    setVoxel(*a, 1, 1, 1, 127, 5);
    a->name = "src";
    a->transform.pos = zq::Vec3(1.0, 0.0, 0.0);
    a->usedColors.data[5] = true;
    Model b;
    auto bMesh = b.mesh;
    b.copyFrom(*a);
    EXPECT_EQ(b.size[0], 2);
    EXPECT_EQ(b.state.data[7], 127);
    EXPECT_EQ(b.color.data[7], 5);
    EXPECT_EQ(b.name, "src");
    EXPECT_TRUE(b.usedColors.data[5]);
    EXPECT_FLOAT_EQ(b.transform.pos.x, 1.0f);
    EXPECT_EQ(b.mesh, bMesh);
    b.state.data[7] = -127;
    EXPECT_EQ(a->state.data[7], 127);  // grids are copies, not shared

    b.copyFrom(b);
    EXPECT_EQ(b.name, "src");
}

TEST(ModelTest, PaletteColorClampsAndGuardsTheRange) {
    auto p = whitePalette(2);
    p.data[1] = {1.2f, 0.5f, -0.1f, std::numeric_limits<float>::quiet_NaN(), {}};
    const zq::Col4 c = paletteColor(p, 1);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 128);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 0);
    for (int i : {-1, 2, 600}) {
        const zq::Col4 w = paletteColor(p, i);
        EXPECT_EQ(w.r + w.g + w.b + w.a, 4 * 255) << i;
    }
}

// ---- mesher ----

TEST(ModelMeshTest, EmptyLayerHasNoMesh) {
    Model m;
    m.updateMesh(whitePalette());
    const VertexData& v = *m.mesh;
    EXPECT_EQ(v.triangles.count(), 0);
    EXPECT_EQ(v.ids.count(), 0);
    EXPECT_EQ(v.gridLines.count(), 0);
    EXPECT_EQ(v.edges.count(), 0);
    EXPECT_EQ(v.shadedColors.count(), 0);
}

TEST(ModelMeshTest, LoneVoxel) {
    auto m = layerOf(1, 1, 1);
    setVoxel(*m, 0, 0, 0, 127, 3);
    auto pal = whitePalette();
    pal.data[3] = {1.0f, 0.0f, 0.0f, 1.0f, {}};
    m->updateMesh(pal);
    const VertexData& v = *m->mesh;
    ASSERT_EQ(v.triangles.count(), 12);
    ASSERT_EQ(v.normals.count(), 36);
    ASSERT_EQ(v.ids.count(), 36);
    ASSERT_EQ(v.colors.count(), 36);
    ASSERT_EQ(v.paletteIndices.count(), 36);
    ASSERT_EQ(v.ao.count(), 36);
    ASSERT_EQ(v.shadedColors.count(), 36);
    const zq::Vec3 normals[6] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 6; ++k) {
            const int i = 6 * f + k;
            EXPECT_TRUE(sameVec(v.normals.data[i], normals[f])) << f;
            EXPECT_EQ(v.ao.data[i], 1.0f);
            EXPECT_EQ(v.paletteIndices.data[i], 3);
            EXPECT_EQ(v.colors.data[i].r, 255);
            EXPECT_EQ(v.colors.data[i].g, 0);
            EXPECT_EQ(v.ids.data[i].r + v.ids.data[i].g + v.ids.data[i].b, 0);
        }
        // The P0-P2 cut lists P1, P2, P0 then P3, P0, P2.
        const zq::Mesh3& t0 = v.triangles.data[2 * f];
        const zq::Mesh3& t1 = v.triangles.data[2 * f + 1];
        EXPECT_TRUE(sameVec(t0.p[2], t1.p[1]));
        EXPECT_TRUE(sameVec(t0.p[1], t1.p[2]));
        // Every corner sits on the face's plane at half a unit out.
        const float* n = &normals[f].x;
        for (const zq::Mesh3* t : {&t0, &t1})
            for (int c = 0; c < 3; ++c) {
                const float* p = &t->p[c].x;
                EXPECT_EQ(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], 0.5f);
                for (int a = 0; a < 3; ++a) EXPECT_EQ(std::fabs(p[a]), 0.5f);
            }
        // Counter-clockwise seen from outside: (p1 - p0) x (p2 - p0) along n.
        const zq::Vec3 e1 = zq::subVec(t0.p[1], t0.p[0]), e2 = zq::subVec(t0.p[2], t0.p[0]);
        EXPECT_GT(zq::dotVec(zq::crossVec(e1, e2), normals[f]), 0.0f) << f;
    }
    EXPECT_EQ(v.gridLines.count(), 12);
    EXPECT_EQ(v.edges.count(), 12);
    EXPECT_TRUE(m->usedColors.data[3]);
    EXPECT_FALSE(m->usedColors.data[0]);
}

TEST(ModelMeshTest, TwoVoxelsSideBySide) {
    auto m = layerOf(2, 1, 1);
    setVoxel(*m, 0, 0, 0);
    setVoxel(*m, 1, 0, 0);
    m->updateMesh(whitePalette());
    const VertexData& v = *m->mesh;
    EXPECT_EQ(v.triangles.count(), 20);
    EXPECT_EQ(v.gridLines.count(), 20);
    ASSERT_EQ(v.edges.count(), 16);
    // The lines on the shared plane x = 0 that run along the long faces are hidden.
    int hiddenOnSeam = 0;
    for (int g = 0; g < v.gridLines.count(); ++g) {
        const zq::Line3& l = v.gridLines.data[g];
        bool isEdge = false;
        for (int e = 0; e < v.edges.count(); ++e)
            if (std::memcmp(&v.edges.data[e], &l, sizeof l) == 0) isEdge = true;
        if (!isEdge) {
            EXPECT_EQ(l.p[0].x, 0.0f);
            EXPECT_EQ(l.p[1].x, 0.0f);
            ++hiddenOnSeam;
        }
    }
    EXPECT_EQ(hiddenOnSeam, 4);
}

TEST(ModelMeshTest, BorderFacesOnlyForSolidVoxels) {
    auto m = layerOf(3, 1, 1);
    setVoxel(*m, 0, 0, 0);  // on the lower x border
    m->updateMesh(whitePalette());
    EXPECT_EQ(m->mesh->triangles.count(), 12);
    // Empty border voxels add nothing.
    auto e = layerOf(3, 1, 1);
    setVoxel(*e, 1, 0, 0);
    e->updateMesh(whitePalette());
    EXPECT_EQ(e->mesh->triangles.count(), 12);
}

// The +y face of floor voxel (1, 0, 1) in a 3 x 2 x 3 layer, with occluders
// above it. For that face b = +z and c = +x, so P0 is the corner at (-x, -z),
// P1 at (-x, +z), P2 at (+x, +z), P3 at (+x, -z).
TEST(ModelMeshTest, AmbientOcclusionChoosesTheDiagonal) {
    struct Case {
        const char* what;
        int occluders[3][2];  // (x, z) at y = 1; x = -1 unused
        float ao[4];          // factors of P0..P3
        bool cut02;
    } cases[] = {
        {"none", {{-1, 0}, {-1, 0}, {-1, 0}}, {1, 1, 1, 1}, true},
        {"P0", {{0, 0}, {-1, 0}, {-1, 0}}, {0.9f, 1, 1, 1}, false},
        {"P2", {{2, 2}, {-1, 0}, {-1, 0}}, {1, 1, 0.9f, 1}, false},
        {"P1", {{0, 2}, {-1, 0}, {-1, 0}}, {1, 0.9f, 1, 1}, true},
        {"P3", {{2, 0}, {-1, 0}, {-1, 0}}, {1, 1, 1, 0.9f}, true},
        {"P0 P1 P2", {{0, 0}, {0, 2}, {2, 2}}, {0.9f, 0.9f, 0.9f, 1}, true},
        {"P1 P2 P3", {{0, 2}, {2, 2}, {2, 0}}, {1, 0.9f, 0.9f, 0.9f}, false},
        {"side voxel -x shades P0 and P1", {{0, 1}, {-1, 0}, {-1, 0}}, {0.9f, 0.9f, 1, 1}, true},
    };
    for (const Case& c : cases) {
        auto m = layerOf(3, 2, 3);
        setVoxel(*m, 1, 0, 1);
        for (const auto& o : c.occluders)
            if (o[0] >= 0) setVoxel(*m, o[0], 1, o[1]);
        m->updateMesh(whitePalette());
        const VertexData& v = *m->mesh;
        const int want = m->index(1, 0, 1);
        int found = 0;
        for (int f = 0; f < v.triangles.count() / 2; ++f) {
            const zq::Col3 id = v.ids.data[6 * f];
            if ((id.r | id.g << 8 | id.b << 16) != want || v.normals.data[6 * f].y != 1.0f) continue;
            ++found;
            const zq::Mesh3& t0 = v.triangles.data[2 * f];
            const zq::Mesh3& t1 = v.triangles.data[2 * f + 1];
            // Both cuts list the diagonal as vertices (1, 2) of the first triangle.
            const bool diag02 = (t0.p[1].x > 0) == (t0.p[1].z > 0);
            EXPECT_EQ(diag02, c.cut02) << c.what;
            const zq::Vec3* verts[6] = {&t0.p[0], &t0.p[1], &t0.p[2], &t1.p[0], &t1.p[1], &t1.p[2]};
            for (int k = 0; k < 6; ++k) {
                const bool px = verts[k]->x > 0, pz = verts[k]->z > 0;
                const int corner = !px ? (pz ? 1 : 0) : (pz ? 2 : 3);
                EXPECT_EQ(v.ao.data[6 * f + k], c.ao[corner]) << c.what << " vertex " << k;
            }
        }
        EXPECT_EQ(found, 1) << c.what;
    }
}

TEST(ModelMeshTest, OccludedWhiteShadesTo230) {
    auto m = layerOf(2, 2, 1);
    setVoxel(*m, 0, 0, 0);
    setVoxel(*m, 1, 1, 0);
    m->updateMesh(whitePalette());
    const VertexData& v = *m->mesh;
    int shaded = 0;
    for (int i = 0; i < v.ao.count(); ++i) {
        const zq::Col4 c = v.shadedColors.data[i];
        if (v.ao.data[i] < 1.0f) {
            ++shaded;
            EXPECT_EQ(c.r, 230);
            EXPECT_EQ(c.a, 230);
        } else {
            EXPECT_EQ(c.r, 255);
        }
    }
    EXPECT_GT(shaded, 0);
}

TEST(ModelMeshTest, ColoursOutsideThePaletteAndFlagRangeAreSafe) {
    auto m = layerOf(4, 1, 1);
    setVoxel(*m, 0, 0, 0, 127, 200);   // past a 128-entry palette: white
    setVoxel(*m, 1, 0, 0, 0, 511);     // state 0 counts as used, no face
    setVoxel(*m, 2, 0, 0, 127, 600);   // past the 512 flags: ignored
    setVoxel(*m, 3, 0, 0, -1, 7);      // negative state: not used
    auto pal = whitePalette();
    for (int i = 0; i < 128; ++i) pal.data[i].g = 0.0f;
    m->updateMesh(pal);
    const VertexData& v = *m->mesh;
    int beyond = 0;
    for (int i = 0; i < v.colors.count(); ++i) {
        const int pi = v.paletteIndices.data[i];
        EXPECT_EQ(v.colors.data[i].g, pi >= 128 ? 255 : 0) << pi;
        beyond += pi >= 128;
    }
    EXPECT_GT(beyond, 0);
    EXPECT_TRUE(m->usedColors.data[200]);
    EXPECT_TRUE(m->usedColors.data[511]);
    EXPECT_FALSE(m->usedColors.data[7]);
    int set = 0;
    for (int i = 0; i < 512; ++i) set += m->usedColors.data[i];
    EXPECT_EQ(set, 2);
}

TEST(ModelMeshTest, RecolorFromGridFollowsPaintedVoxels) {
    auto m = layerOf(2, 1, 1);
    setVoxel(*m, 0, 0, 0, 127, 1);
    setVoxel(*m, 1, 0, 0, 127, 1);
    auto pal = whitePalette();
    pal.data[2] = {0.0f, 0.0f, 1.0f, 1.0f, {}};
    m->updateMesh(pal);
    m->color.data[1] = 2;  // paint voxel 1 without re-meshing
    m->recolorFromGrid(pal);
    const VertexData& v = *m->mesh;
    for (int i = 0; i < v.ids.count(); ++i) {
        const bool second = v.ids.data[i].r == 1;
        EXPECT_EQ(v.paletteIndices.data[i], second ? 2 : 1);
        EXPECT_EQ(v.colors.data[i].r, second ? 0 : 255);
        EXPECT_EQ(v.shadedColors.data[i].r, second ? 0 : int(v.ao.data[i] < 1 ? 230 : 255));
    }
}

// A layer with several solid and non-solid states and colours, large enough
// for every loop of the mesher to run on the whole thread team.
std::shared_ptr<Model> busyLayer() {
    auto m = layerOf(72, 64, 60);
    unsigned seed = 12345;
    for (int i = 0; i < m->voxelCount(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) % 10;
        m->state.data[i] = r < 4 ? 127 : r < 5 ? 3 : r < 6 ? 0 : -127;
        m->color.data[i] = short((seed >> 8) % 140);
    }
    return m;
}

// Every thread of a team works while it lives, whatever the machine's load.
struct ExactTeams {
    ExactTeams() { zq::setWorkFollowsLoad(false); }
    ~ExactTeams() { zq::setWorkFollowsLoad(true); }
};

// Every thread count, also more threads than processors and counts that
// leave some threads a band fewer than others, writes the lists of one thread.
TEST(ModelMeshTest, OutputIsTheSameAtEveryThreadCount) {
    const ExactTeams exact;
    auto pal = whitePalette(150);
    for (int i = 0; i < 150; ++i) pal.data[i] = {i / 150.0f, 1 - i / 150.0f, 0.5f, 1.0f, {}};
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    auto a = busyLayer();
    a->updateMesh(pal);
    const VertexData& x = *a->mesh;
    EXPECT_GT(x.triangles.count(), 2 * 100000);
    for (const int threads : {2, 3, 5, 8, 13}) {
        omp_set_num_threads(threads);
        auto b = busyLayer();
        b->updateMesh(pal);
        const VertexData& y = *b->mesh;
        const std::string at = std::to_string(threads) + " threads";
        EXPECT_TRUE(sameBytes(x.triangles, y.triangles)) << at;
        EXPECT_TRUE(sameBytes(x.normals, y.normals)) << at;
        EXPECT_TRUE(sameBytes(x.ids, y.ids)) << at;
        EXPECT_TRUE(sameBytes(x.colors, y.colors)) << at;
        EXPECT_TRUE(sameBytes(x.paletteIndices, y.paletteIndices)) << at;
        EXPECT_TRUE(sameBytes(x.ao, y.ao)) << at;
        EXPECT_TRUE(sameBytes(x.shadedColors, y.shadedColors)) << at;
        EXPECT_TRUE(sameBytes(x.gridLines, y.gridLines)) << at;
        EXPECT_TRUE(sameBytes(x.edges, y.edges)) << at;
        EXPECT_TRUE(sameBytes(a->usedColors, b->usedColors)) << at;
        // Rebuilding without changes gives the same lists again.
        b->updateMesh(pal);
        EXPECT_TRUE(sameBytes(x.triangles, y.triangles)) << at;
        EXPECT_TRUE(sameBytes(x.edges, y.edges)) << at;
    }
    omp_set_num_threads(before);

    // The shading written while meshing is what shadeColors recomputes.
    const zq::Mem1<zq::Col4> meshed = x.shadedColors;
    a->mesh->shadeColors();
    EXPECT_TRUE(sameBytes(meshed, x.shadedColors));
}

TEST(ModelMeshTest, FaceCountsMatchABruteForceCount) {
    auto m = busyLayer();
    m->updateMesh(whitePalette(150));
    const int sx = m->size[0], sy = m->size[1], sz = m->size[2];
    auto at = [&](int x, int y, int z) -> int {
        if (x >= sx || y >= sy || z >= sz) return -127;
        return m->state.data[m->index(x, y, z)];
    };
    long faces = 0;
    for (int z = 0; z <= sz; ++z)
        for (int y = 0; y <= sy; ++y)
            for (int x = 0; x <= sx; ++x) {
                const int c = at(x, y, z);
                const int o[3][3] = {{x - 1, y, z}, {x, y - 1, z}, {x, y, z - 1}};
                for (const auto& q : o) {
                    if (q[0] < 0 || q[1] < 0 || q[2] < 0)
                        faces += c >= 1;
                    else
                        faces += at(q[0], q[1], q[2]) != c;
                }
            }
    EXPECT_EQ(m->mesh->triangles.count(), 2 * faces);
}

// Every list of two meshes and the used-colour flags of their layers are
// the same byte for byte.
void expectSameMesh(const Model& a, const Model& b, const std::string& what) {
    const VertexData& x = *a.mesh;
    const VertexData& y = *b.mesh;
    EXPECT_TRUE(sameBytes(x.triangles, y.triangles)) << what;
    EXPECT_TRUE(sameBytes(x.normals, y.normals)) << what;
    EXPECT_TRUE(sameBytes(x.ids, y.ids)) << what;
    EXPECT_TRUE(sameBytes(x.colors, y.colors)) << what;
    EXPECT_TRUE(sameBytes(x.paletteIndices, y.paletteIndices)) << what;
    EXPECT_TRUE(sameBytes(x.ao, y.ao)) << what;
    EXPECT_TRUE(sameBytes(x.shadedColors, y.shadedColors)) << what;
    EXPECT_TRUE(sameBytes(x.gridLines, y.gridLines)) << what;
    EXPECT_TRUE(sameBytes(x.edges, y.edges)) << what;
    EXPECT_TRUE(sameBytes(a.usedColors, b.usedColors)) << what;
}

// A layer meshed from nothing with the grids of `m`.
std::shared_ptr<Model> freshCopy(const Model& m, const zq::Mem1<zq::Material>& pal) {
    auto f = std::make_shared<Model>();
    f->copyGrids(m);
    f->updateMesh(pal);
    return f;
}

zq::Mem1<zq::Material> rainbowPalette() {
    auto pal = whitePalette(150);
    for (int i = 0; i < 150; ++i) pal.data[i] = {i / 150.0f, 1 - i / 150.0f, 0.5f, 1.0f, {}};
    return pal;
}

struct Edit {
    const char* name;
    std::function<void(Model&)> apply;
};

// Ground of mixed solid and non-solid states in colour bands with a block of
// noise in it: just over the size at which the mesher's loops run on the
// whole thread team, and quick to mesh.
std::shared_ptr<Model> groundLayer() {
    auto m = layerOf(66, 64, 64);
    unsigned seed = 777;
    for (int z = 0; z < 64; ++z)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 66; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int h = 20 + int(8 * std::sin(x / 6.0) * std::cos(z / 9.0));
                const bool noise = x >= 20 && x < 40 && y >= 30 && y < 50 && z >= 20 && z < 40;
                const unsigned r = (seed >> 16) % 10;
                if (noise)
                    setVoxel(*m, x, y, z, r < 5 ? 127 : r < 6 ? 0 : -127, short(r * 3));
                else if (y < h)
                    setVoxel(*m, x, y, z, y == h - 1 && r < 2 ? 3 : 127, short(y / 4 + x / 22));
            }
    return m;
}

// Edits of every kind a tool makes, at the layer's borders and inside it.
const std::vector<Edit>& edits() {
    static const std::vector<Edit> list = {
        {"nothing", [](Model&) {}},
        {"one voxel added inside", [](Model& m) { setVoxel(m, inside(m, 0, 30), inside(m, 1, 20), inside(m, 2, 25), 127, 7); }},
        {"one voxel erased inside",
         [](Model& m) { setVoxel(m, inside(m, 0, 31), inside(m, 1, 21), inside(m, 2, 26), -127, 0); }},
        {"a brush cube on the bottom slice",
         [](Model& m) {
             for (int d = 0; d < 8; ++d) setVoxel(m, 10 + (d & 1), 12 + (d >> 1 & 1), 0, 127, 9);
         }},
        {"voxels in the top slice", [](Model& m) { setVoxel(m, 5, 6, m.size[2] - 1, 127, 2); }},
        {"two slices far apart, as mirror editing writes",
         [](Model& m) {
             setVoxel(m, 40, 40, 3, 127, 4);
             setVoxel(m, 40, 40, m.size[2] - 4, 127, 4);
         }},
        {"colour only, one solid voxel",
         [](Model& m) {
             for (int i = 0; i < m.voxelCount(); ++i)
                 if (m.state.data[i] >= 1) {
                     m.color.data[i] = short((m.color.data[i] + 1) % 140);
                     return;
                 }
         }},
        {"colour only, every voxel of one colour (a fill)",
         [](Model& m) {
             for (int i = 0; i < m.voxelCount(); ++i)
                 if (m.color.data[i] == 5) m.color.data[i] = 6;
         }},
        {"colour of non-solid voxels",
         [](Model& m) {
             for (int i = 0; i < m.voxelCount(); i += 7)
                 if (m.state.data[i] < 1) m.color.data[i] = 11;
         }},
        {"state between non-solid states", [](Model& m) { setVoxel(m, 12, 13, 14, 0, 3); }},
        {"many faces added (a checkered block)",
         [](Model& m) {
             for (int z = 10; z < 40; ++z)
                 for (int y = 0; y < 40; ++y)
                     for (int x = 0; x < 40; ++x) setVoxel(m, x, y, z, (x + y + z) % 2 ? 127 : -127, 1);
         }},
        {"everything erased", [](Model& m) { m.state.fill(-127); }},
    };
    return list;
}

// A rebuild after an edit writes what a rebuild from nothing writes, with
// any number of threads on either side.
TEST(ModelMeshRebuildTest, RebuildAfterAnEditEqualsAFreshBuild) {
    const ExactTeams exact;
    const auto pal = rainbowPalette();
    const int before = omp_get_max_threads();
    for (const Edit& e : edits())
        for (const int threads : {1, 3, 8}) {
            auto m = groundLayer();
            omp_set_num_threads(threads);
            m->updateMesh(pal);
            e.apply(*m);
            m->updateMesh(pal);
            omp_set_num_threads(9 - threads);
            auto f = freshCopy(*m, pal);
            expectSameMesh(*m, *f, std::string(e.name) + " at " + std::to_string(threads) + " threads");
        }
    omp_set_num_threads(before);
}

// The threads of the process.
std::vector<pid_t> threadIds() {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        out.push_back(pid_t(std::stoi(e.path().filename().string())));
    return out;
}

// Binds every thread of the process to the processor the calling thread is
// on while it lives (the runtime's threads too), then gives each its own set
// back.
class OneProcessor {
public:
    OneProcessor() {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        for (const pid_t id : threadIds()) {
            cpu_set_t was;
            if (sched_getaffinity(id, sizeof was, &was) == 0 && sched_setaffinity(id, sizeof one, &one) == 0)
                saved_.emplace_back(id, was);
        }
    }
    ~OneProcessor() {
        for (const auto& [id, was] : saved_) sched_setaffinity(id, sizeof was, &was);
    }

private:
    std::vector<std::pair<pid_t, cpu_set_t>> saved_;
};

// The work of a rebuild goes to the calling thread and the threads of its
// team that arrive first, one per processor at most (fewer while other
// threads hold some); the others pass, and the lists are still those of one
// thread. With the process bound to one processor, a team of four rebuilds
// the layer from nothing: the calling thread takes the work, the three
// others pass (sharing the processor, they would each take a run of it).
TEST(ModelMeshRebuildTest, OnlyOneThreadPerProcessorWorks) {
    const auto pal = rainbowPalette();
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    auto one = groundLayer();
    one->updateMesh(pal);
    omp_set_num_threads(4);
    auto m = groundLayer();
    m->updateMesh(whitePalette(150));
    {
        const OneProcessor bound;
        m->updateMesh(pal);  // another palette: every slice is made anew
    }
    const LayerMesher::Team team = LayerMesher::lastTeam();
    omp_set_num_threads(before);
    expectSameMesh(*one, *m, "four threads on one processor");
    EXPECT_EQ(team.threads, 4);
    EXPECT_EQ(team.worked, 1);
}

// Edits in a row, each rebuilt on the last, and a small layer that stays on
// one thread.
TEST(ModelMeshRebuildTest, EditsInARowStayEqualToFreshBuilds) {
    const auto pal = rainbowPalette();
    for (const bool big : {true, false}) {
        auto m = big ? groundLayer() : layerOf(9, 7, 8);
        m->updateMesh(pal);
        for (const Edit& e : edits()) {
            if (!big && std::string(e.name).find("inside") == std::string::npos && e.name != edits()[0].name) continue;
            e.apply(*m);
            m->updateMesh(pal);
            expectSameMesh(*m, *freshCopy(*m, pal), std::string(e.name) + (big ? " (big)" : " (small)"));
        }
    }
}

// The working memory the mesher keeps between rebuilds (as large as the
// largest layer meshed: its padded copy alone takes a byte a voxel) goes
// at releaseScratch, and the next rebuild, of an edit, makes it again and
// writes what a rebuild from nothing writes.
TEST(ModelMeshRebuildTest, ReleasedWorkingMemoryIsMadeAgainByTheNextRebuild) {
    const auto pal = rainbowPalette();
    auto m = groundLayer();
    m->updateMesh(pal);
    EXPECT_GE(LayerMesher::releaseScratch(), size_t(m->voxelCount()));
    EXPECT_EQ(LayerMesher::releaseScratch(), 0u) << "nothing is left to release";
    edits()[0].apply(*m);
    m->updateMesh(pal);
    expectSameMesh(*m, *freshCopy(*m, pal), "after the release");
}

// Undo and redo: a detached copy shares the mesh of the layer it copies;
// meshing either one rebuilds the shared mesh from what the last build read.
TEST(ModelMeshRebuildTest, LayersSharingAMeshRebuildIt) {
    const auto pal = rainbowPalette();
    auto old = groundLayer();
    old->updateMesh(pal);
    auto now = std::make_shared<Model>();
    now->copyGrids(*old);
    now->mesh = old->mesh;
    for (int z = 20; z < 24; ++z) setVoxel(*now, 8, 9, z, 127, 3);
    now->updateMesh(pal);
    expectSameMesh(*now, *freshCopy(*now, pal), "the edited copy");
    old->updateMesh(pal);  // undo
    expectSameMesh(*old, *freshCopy(*old, pal), "the layer it was copied from");
    now->updateMesh(pal);  // redo
    expectSameMesh(*now, *freshCopy(*now, pal), "the edited copy again");
}

// Painting re-colours the mesh from the grid first; a palette change or new
// extents make the next rebuild start from nothing.
TEST(ModelMeshRebuildTest, RecolouringPaletteAndSizeChanges) {
    auto pal = rainbowPalette();
    auto m = groundLayer();
    m->updateMesh(pal);
    for (int i = 0; i < m->voxelCount(); i += 5) m->color.data[i] = 17;
    m->recolorFromGrid(pal);
    m->updateMesh(pal);
    expectSameMesh(*m, *freshCopy(*m, pal), "after recolouring");

    pal.data[17] = {0.1f, 0.2f, 0.3f, 1.0f, {}};
    setVoxel(*m, 3, 3, 3, 127, 17);
    m->updateMesh(pal);
    expectSameMesh(*m, *freshCopy(*m, pal), "after a palette change");

    const int s[3] = {20, 30, 10};
    m->clear(s);
    setVoxel(*m, 4, 5, 6, 127, 17);
    m->updateMesh(pal);
    expectSameMesh(*m, *freshCopy(*m, pal), "after a resize");
}

// The used-colour flags are those of the voxels whose state is 0 or more and
// whose colour lies in 0..511, in noise, in long runs of one colour and with
// colours outside the range, after a build from nothing and after an edit.
TEST(ModelMeshRebuildTest, UsedColoursMatchABruteForceCount) {
    const auto pal = rainbowPalette();
    // A colour found only in a row of eight solid voxels, among empty ones.
    auto row = layerOf(24, 3, 2);
    for (int x = 8; x < 16; ++x) setVoxel(*row, x, 1, 1, 127, 77);
    for (auto m : {busyLayer(), groundLayer(), row}) {
        for (int i = 0; i < m->voxelCount(); i += 997) m->color.data[i] = short(i % 3 ? 600 : -5);
        for (int round = 0; round < 2; ++round) {
            m->updateMesh(pal);
            std::vector<bool> expected(Model::kUsedColors, false);
            for (int i = 0; i < m->voxelCount(); ++i) {
                const short c = m->color.data[i];
                if (m->state.data[i] >= 0 && c >= 0 && c < Model::kUsedColors) expected[size_t(c)] = true;
            }
            ASSERT_EQ(m->usedColors.count(), Model::kUsedColors);
            for (int c = 0; c < Model::kUsedColors; ++c) EXPECT_EQ(m->usedColors.data[c], expected[size_t(c)]) << c;
            // The edit: a colour leaves the layer, another comes in.
            for (int i = 0; i < m->voxelCount(); ++i)
                if (m->color.data[i] == 3 || m->color.data[i] == 77) m->color.data[i] = 444;
        }
    }
}

}  // namespace
