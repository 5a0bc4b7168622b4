/*
 * Builds voxel layers, has updateMesh turn them into mesh lists, then reads the OpenGL buffers
 * back and compares them byte for byte with those lists. The tests write state and color directly,
 * so the mesh and its buffers stay stale until updateMesh or recolorFromGrid runs. Read-back goes
 * through the GL_ARRAY_BUFFER binding, which the helpers set back to 0. The cases cover a tiny
 * layer, a large one edited repeatedly, an empty one, and a bare VertexData without a model.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "document/Model.h"
#include "support/GlContext.h"

namespace {

class VertexDataTest : public test::GlTest {};

// The size starts at -1 because a failed query leaves it untouched, so a bad buffer name can't
// pass for an empty buffer.
GLint bufferSize(GLuint id) {
    GLint size = -1;
    glBindBuffer(GL_ARRAY_BUFFER, id);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size;
}

std::vector<unsigned char> bufferBytes(GLuint id, int n) {
    // n must not be negative, as size_t would turn it into a huge length. The 0xAB fill keeps a
    // failed read from looking like zeroed data.
    std::vector<unsigned char> out(size_t(n), 0xAB);
    glBindBuffer(GL_ARRAY_BUFFER, id);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, n, out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

template <class T>
bool same(const std::vector<unsigned char>& bytes, const zq::Mem1<T>& list) {
    // Sizes are compared first, so memcmp stays within both blocks and a buffer with spare room
    // counts as different. Empty lists skip memcmp, since their pointers may be null.
    return bytes.size() == sizeof(T) * size_t(list.count()) &&
           (bytes.empty() || std::memcmp(bytes.data(), list.data, bytes.size()) == 0);
}

zq::Mem1<zq::Material> palette() {
    zq::Mem1<zq::Material> p;
    p.reset(128);
    p.data[1] = {0.5f, 0.25f, 1.0f, 1.0f, {}};
    return p;
}

TEST_F(VertexDataTest, UpdateMeshUploadsEveryList) {
    ASSERT_TRUE(VertexData::glReady());
    auto m = std::make_shared<Model>();
    const int s[3] = {3, 2, 2};
    m->clear(s);
    m->state.data[0] = 127;
    m->color.data[0] = 1;
    m->state.data[1] = 127;
    m->color.data[1] = 1;
    m->state.data[m->index(1, 1, 0)] = 127;
    m->color.data[m->index(1, 1, 0)] = 1;
    m->updateMesh(palette());
    const VertexData& v = *m->mesh;
    ASSERT_GT(v.triangles.count(), 0);
    EXPECT_NE(v.triangleBuffer, 0u);
    EXPECT_TRUE(same(bufferBytes(v.triangleBuffer, bufferSize(v.triangleBuffer)), v.triangles));
    EXPECT_TRUE(same(bufferBytes(v.normalBuffer, bufferSize(v.normalBuffer)), v.normals));
    EXPECT_TRUE(same(bufferBytes(v.edgeBuffer, bufferSize(v.edgeBuffer)), v.edges));
    EXPECT_TRUE(same(bufferBytes(v.gridBuffer, bufferSize(v.gridBuffer)), v.gridLines));
    EXPECT_TRUE(same(bufferBytes(v.idBuffer, bufferSize(v.idBuffer)), v.ids));
    EXPECT_TRUE(same(bufferBytes(v.colorBuffer, bufferSize(v.colorBuffer)), v.shadedColors));
    // The literal 36 and 3 pin the packed size of an entry; same() uses sizeof and would accept
    // padding.
    EXPECT_EQ(bufferSize(v.triangleBuffer), 36 * v.triangles.count());
    EXPECT_EQ(bufferSize(v.idBuffer), 3 * v.ids.count());
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));

    // A rebuild refills the same buffer objects.
    const GLuint ids[6] = {v.triangleBuffer, v.normalBuffer, v.colorBuffer, v.edgeBuffer, v.gridBuffer, v.idBuffer};
    m->state.data[m->index(1, 1, 0)] = -127;
    m->updateMesh(palette());
    const GLuint again[6] = {v.triangleBuffer, v.normalBuffer, v.colorBuffer, v.edgeBuffer, v.gridBuffer, v.idBuffer};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(ids[k], again[k]);
    EXPECT_EQ(bufferSize(v.triangleBuffer), 36 * v.triangles.count());

    // Recolouring re-uploads the colours only.
    m->color.data[0] = 2;
    m->recolorFromGrid(palette());
    EXPECT_TRUE(same(bufferBytes(v.colorBuffer, bufferSize(v.colorBuffer)), v.shadedColors));

    // The buffers go with the last holder of the mesh.
    const GLuint tri = v.triangleBuffer;
    // The name was copied to tri beforehand because v refers into the mesh that this reset
    // releases.
    m.reset();
    EXPECT_FALSE(glIsBuffer(tri));
}

// A big layer's buffers keep room to grow: an edit rewrites what changed in
// place, and the buffers begin with exactly the lists' bytes after every
// kind of rebuild. Buffers of up to 256 KB keep exactly their lists' size.
TEST_F(VertexDataTest, BigMeshesRewriteTheirBuffersInPlace) {
    auto m = std::make_shared<Model>();
    const int s[3] = {64, 64, 64};
    m->clear(s);
    for (int z = 0; z < 64; ++z)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (y < 20 + (x * 7 + z * 3) % 9) {
                    // Column heights run from 20 to 28 voxels: x = 1, z = 0 gives 20 + 7 = 27,
                    // filling y 0 to 26. The uneven top exposes many faces.
                    m->state.data[m->index(x, y, z)] = 127;
                    m->color.data[m->index(x, y, z)] = short(1 + (x / 16 + z / 16) % 2);
                }
    const VertexData& v = *m->mesh;
    // Counts and pointers are fetched through v on each call, since a rebuild may move the lists.
    const auto check = [&](const char* what) {
        const GLuint id[6] = {v.triangleBuffer, v.normalBuffer, v.colorBuffer, v.edgeBuffer, v.gridBuffer, v.idBuffer};
        const long bytes[6] = {36L * v.triangles.count(), 12L * v.normals.count(), 4L * v.shadedColors.count(),
                               24L * v.edges.count(), 24L * v.gridLines.count(), 3L * v.ids.count()};
        const void* lists[6] = {v.triangles.data, v.normals.data, v.shadedColors.data,
                                v.edges.data, v.gridLines.data, v.ids.data};
        for (int k = 0; k < 6; ++k) {
            const long size = bufferSize(id[k]);
            // 1 << 18 is 262144 bytes: 7281 triangles take 262116 and must fit exactly, while 7282
            // take 262152 and may have room after them.
            if (bytes[k] <= (1L << 18))
                EXPECT_EQ(size, bytes[k]) << what << ", buffer " << k;
            else
                EXPECT_GE(size, bytes[k]) << what << ", buffer " << k;
            const std::vector<unsigned char> got = bufferBytes(id[k], int(bytes[k]));
            EXPECT_TRUE(got.empty() || std::memcmp(got.data(), lists[k], got.size()) == 0) << what << ", buffer " << k;
        }
    };
    m->updateMesh(palette());
    // Without a triangle list above the limit, the storage comparison below would not exercise
    // spare room.
    ASSERT_GT(36L * v.triangles.count(), 1L << 18);
    check("first build");
    const GLint storage = bufferSize(v.triangleBuffer);

    // At y = 40 this voxel floats above the terrain, whose top is y = 27, so it touches no other.
    m->state.data[m->index(30, 40, 31)] = 127;
    m->color.data[m->index(30, 40, 31)] = 1;
    m->updateMesh(palette());
    check("one voxel added");
    EXPECT_EQ(bufferSize(v.triangleBuffer), storage) << "the storage is kept";

    m->state.data[m->index(30, 40, 31)] = -127;
    // This one is buried at the bottom, so erasing it uncovers faces of five solid neighbours.
    m->state.data[m->index(5, 0, 60)] = -127;
    m->updateMesh(palette());
    check("two voxels erased");

    for (int i = 0; i < m->voxelCount(); i += 3) m->color.data[i] = 2;
    m->updateMesh(palette());
    check("colours changed");

    // Alternating between y 40 and 41 keeps the 4096 voxels from sharing a face, so all six sides
    // of each are exposed.
    for (int z = 0; z < 64; ++z)
        for (int x = 0; x < 64; ++x) m->state.data[m->index(x, 40 + (x + z) % 2, z)] = 127;
    m->updateMesh(palette());
    check("many faces added");

    // One remaining voxel brings the lists far below the limit, so check now demands exact sizes
    // and the large storage must be given up.
    m->state.fill(-127);
    m->state.data[0] = 127;
    m->updateMesh(palette());
    check("all but one voxel erased");
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

TEST_F(VertexDataTest, EmptyLayerStillCreatesItsBuffers) {
    Model m;
    m.updateMesh(palette());
    const VertexData& v = *m.mesh;
    for (GLuint id : {v.triangleBuffer, v.normalBuffer, v.colorBuffer, v.edgeBuffer, v.gridBuffer, v.idBuffer}) {
        EXPECT_NE(id, 0u);
        // Zero differs from the -1 of a failed query, so this also shows that the buffer object
        // exists.
        EXPECT_EQ(bufferSize(id), 0);
    }
}

TEST_F(VertexDataTest, UploadColorsWithoutAoUploadsTheColours) {
    VertexData v;
    v.colors.resize(2, nullptr);
    v.colors.data[0] = {1, 2, 3, 4};
    v.colors.data[1] = {5, 6, 7, 8};
    v.uploadColors();
    // Two colours of four bytes make the 8 bytes read. Here the buffer is compared with colors,
    // not shadedColors as after updateMesh.
    EXPECT_TRUE(same(bufferBytes(v.colorBuffer, 8), v.colors));
}

}  // namespace
