// VertexData.h - the display mesh of one voxel layer.
//
// Two triangles per visible voxel face, with six per-vertex lists (pick
// identifier, normal, unshaded colour, palette index, ambient-occlusion factor,
// shaded colour) and two line lists: every surface grid line and the feature
// edges among them. Model::updateMesh fills the lists without touching GL;
// upload() mirrors them into OpenGL buffer objects and needs a current context
// with GLEW's entry points loaded.
//
// Vertex 6f+k (k = 0..2) is corner k of triangle 2f, vertex 6f+3+k corner k of
// triangle 2f+1. Lists are rebuilt in place and keep their capacity.
//
// A rebuild redoes only what changed (MeshSource.h) and notes which elements
// of the lists it rewrote or moved; upload() sends only those. A buffer of up
// to 256 KB gets exactly its list's bytes of storage; a larger one keeps room
// to grow, so that an edit of a big layer rewrites the changed part of its
// buffers in place instead of giving them new storage.
#pragma once

#include <climits>
#include <memory>

#include "zq/Mem.h"

struct MeshSource;

// The bytes of one entry of the list a member pointer names.
template <class C, class T>
constexpr long entryBytes(zq::Mem1<T> C::*) {
    return long(sizeof(T));
}

class VertexData {
public:
    zq::Mem1<zq::Col3> ids;            // per vertex: pick identifier of the face's voxel
    unsigned int idBuffer = 0;
    zq::Mem1<zq::Mesh3> triangles;     // two per face
    unsigned int triangleBuffer = 0;
    zq::Mem1<zq::Vec3> normals;        // per vertex
    unsigned int normalBuffer = 0;
    zq::Mem1<zq::Col4> colors;         // per vertex, unshaded palette colour
    unsigned int colorBuffer = 0;      // holds shadedColors (colors while ao is empty)
    zq::Mem1<zq::Line3> edges;         // feature edges, in gridLines order
    zq::Mem1<zq::Line3> gridLines;     // every surface grid line
    unsigned int edgeBuffer = 0;
    unsigned int gridBuffer = 0;
    zq::Mem1<short> paletteIndices;    // per vertex
    zq::Mem1<float> ao;                // per vertex: 0.9 occluded, 1.0 open
    zq::Mem1<zq::Col4> shadedColors;   // per vertex: colors * ao

    // What the lists were last built from (Model::buildMesh).
    std::unique_ptr<MeshSource> source;

    // Elements changed since the last upload: [from, to) in faces (two
    // triangles, six vertices) or in lines; to INT_MAX runs to the end.
    struct Changed {
        int from = 0, to = INT_MAX;
        bool empty() const { return from >= to; }
        void all() { from = 0, to = INT_MAX; }
        void clear() { from = to = 0; }
        void add(int a, int b) {
            if (empty()) {
                from = a, to = b;
            } else {
                from = a < from ? a : from;
                to = b > to ? b : to;
            }
        }
    };
    Changed changedFaces;    // geometry and colours
    Changed changedColors;   // colours alone
    Changed changedLines;    // gridLines
    Changed changedEdges;    // edges

    // Bytes of storage behind each buffer; -1 before the first upload.
    long triangleStorage = -1, normalStorage = -1, colorStorage = -1, edgeStorage = -1, gridStorage = -1,
         idStorage = -1;

    VertexData();
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;
    ~VertexData();

    // The bytes one voxel face takes: two triangles and six vertices in the
    // lists, and in the buffers (triangles, normals, identifiers, shaded
    // colours); one grid line or feature edge in a list or a buffer.
    static constexpr long kFaceListBytes =
        2 * entryBytes(&VertexData::triangles) +
        6 * (entryBytes(&VertexData::ids) + entryBytes(&VertexData::normals) + entryBytes(&VertexData::colors) +
             entryBytes(&VertexData::paletteIndices) + entryBytes(&VertexData::ao) +
             entryBytes(&VertexData::shadedColors));
    static constexpr long kFaceBufferBytes =
        2 * entryBytes(&VertexData::triangles) +
        6 * (entryBytes(&VertexData::normals) + entryBytes(&VertexData::ids) + entryBytes(&VertexData::shadedColors));
    static constexpr long kLineBytes = entryBytes(&VertexData::gridLines);

    int triangleCount() const { return triangles.count(); }

    // Recomputes shadedColors from colors and ao (parallel over vertices). No GL.
    void shadeColors();
    // Uploads what changed since the last upload: triangles, normals, edges,
    // gridLines and ids, then the shaded colours (colors while ao is empty).
    void upload();
    // shadeColors, then uploads shadedColors (colors while ao is empty).
    void uploadColors();

    // True when GLEW has loaded the buffer-object entry points, i.e. a context
    // exists and uploads can run. Without it meshes stay CPU-side only.
    static bool glReady();
};

// The buffers take the lists' bytes as they are: packed floats and bytes.
static_assert(sizeof(zq::Mesh3) == 9 * sizeof(float) && sizeof(zq::Vec3) == 3 * sizeof(float) &&
                  sizeof(zq::Line3) == 6 * sizeof(float) && sizeof(zq::Col3) == 3 && sizeof(zq::Col4) == 4,
              "the GL buffers read the lists as packed floats and bytes");

// A colour shaded by an ambient-occlusion factor: each byte times k in single
// precision, plus 0.5 in double precision, truncated (255 * 0.9 gives 230).
inline zq::Col4 shadeColor(zq::Col4 c, float k) {
    auto one = [k](unsigned char b) { return (unsigned char)(int)(double(float(b) * k) + 0.5); };
    return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

// Creates the buffer when id is 0, then fills it with GL_ARRAY_BUFFER data.
void uploadArrayBuffer(unsigned int& id, const void* data, long bytes, unsigned int usage);
// Creates the buffer when id is 0 and gives it storage for `bytes` (exactly,
// up to 256 KB, else with room to grow) when its storage does not fit; then
// writes bytes [from, to) of data (all of it after new storage), static draw.
void uploadArrayRange(unsigned int& id, long& storage, const void* data, long bytes, long from, long to);
// Deletes the buffer when id is not 0 and sets id to 0.
void deleteGLBuffer(unsigned int& id);
