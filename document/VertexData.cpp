// VertexData.cpp - shading of the per-vertex colours and the GL upload.
#include "document/VertexData.h"

#include <GL/glew.h>

#include <algorithm>

#include "document/MeshSource.h"

namespace {

constexpr long kExactStorage = 1L << 18;

// The byte range of elements [from, to) of `unit` bytes each.
long bytesFrom(const VertexData::Changed& c, long unit) { return long(c.from) * unit; }
// The open end INT_MAX becomes LONG_MAX instead of being multiplied, and uploadArrayRange cuts it
// to the list's length.
long bytesTo(const VertexData::Changed& c, long unit) { return c.to == INT_MAX ? LONG_MAX : long(c.to) * unit; }

}  // namespace

VertexData::VertexData() = default;

VertexData::~VertexData() {
    deleteGLBuffer(idBuffer);
    deleteGLBuffer(triangleBuffer);
    deleteGLBuffer(normalBuffer);
    deleteGLBuffer(colorBuffer);
    deleteGLBuffer(edgeBuffer);
    deleteGLBuffer(gridBuffer);
}

bool VertexData::glReady() {
    // GLEW's entry points are null pointers until it has loaded them.
    return glGenBuffers != nullptr && glBindBuffer != nullptr && glBufferData != nullptr &&
           glDeleteBuffers != nullptr;
}

void VertexData::shadeColors() {
    // The length follows ao, so colors must hold at least as many entries; an empty ao empties the
    // shaded list. Each step writes only its own element, which lets the loop run in parallel.
    const int n = ao.count();
    shadedColors.resize(n, nullptr);
    const zq::Col4* src = colors.data;
    const float* f = ao.data;
    zq::Col4* dst = shadedColors.data;
#pragma omp parallel for schedule(static) if (n >= (1 << 17))
    for (int i = 0; i < n; ++i) {
        dst[i] = shadeColor(src[i], f[i]);
    }
}

void VertexData::upload() {
    const Changed& f = changedFaces;
    Changed c = changedColors;
    // Changed faces also have new colours, so faces [10, 20) and colours [4, 6) send [4, 20).
    // Adding an empty range would pull the start down to 0.
    if (!f.empty()) c.add(f.from, f.to);
    // One face takes 72 bytes here, two triangles of 36, so faces [10, 20) are bytes 720 to 1440.
    // Six vertices take 72 bytes of normals, 18 of identifiers and 24 of colours.
    uploadArrayRange(triangleBuffer, triangleStorage, triangles.data, long(triangles.count()) * 36, bytesFrom(f, 72),
                     bytesTo(f, 72));
    uploadArrayRange(normalBuffer, normalStorage, normals.data, long(normals.count()) * 12, bytesFrom(f, 72),
                     bytesTo(f, 72));
    uploadArrayRange(edgeBuffer, edgeStorage, edges.data, long(edges.count()) * 24, bytesFrom(changedEdges, 24),
                     bytesTo(changedEdges, 24));
    uploadArrayRange(gridBuffer, gridStorage, gridLines.data, long(gridLines.count()) * 24,
                     bytesFrom(changedLines, 24), bytesTo(changedLines, 24));
    uploadArrayRange(idBuffer, idStorage, ids.data, long(ids.count()) * 3, bytesFrom(f, 18), bytesTo(f, 18));
    // The mesher wrote the shaded colours with the rest.
    const zq::Mem1<zq::Col4>& shown = ao.count() > 0 ? shadedColors : colors;
    uploadArrayRange(colorBuffer, colorStorage, shown.data, long(shown.count()) * 4, bytesFrom(c, 24), bytesTo(c, 24));
    changedFaces.clear();
    changedColors.clear();
    changedLines.clear();
    changedEdges.clear();
}

// Sends the whole list and leaves the change ranges as they are for the next upload.
void VertexData::uploadColors() {
    if (ao.count() > 0) {
        shadeColors();
        uploadArrayRange(colorBuffer, colorStorage, shadedColors.data, long(shadedColors.count()) * 4, 0, LONG_MAX);
    } else {
        uploadArrayRange(colorBuffer, colorStorage, colors.data, long(colors.count()) * 4, 0, LONG_MAX);
    }
}

void uploadArrayBuffer(unsigned int& id, const void* data, long bytes, unsigned int usage) {
    if (id == 0) glGenBuffers(1, &id);
    glBindBuffer(GL_ARRAY_BUFFER, id);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void uploadArrayRange(unsigned int& id, long& storage, const void* data, long bytes, long from, long to) {
    const bool exact = bytes <= kExactStorage;
    // Large buffers are renewed only when outgrown or less than half used. A list of 800000 bytes
    // gets 900000 of storage, kept until it needs more than that or less than 450000.
    const bool renew = exact ? bytes != storage : (bytes > storage || bytes < storage / 2);
    if (renew && exact) {
        storage = bytes;
        uploadArrayBuffer(id, data, bytes, GL_STATIC_DRAW);
        return;
    }
    if (id == 0) glGenBuffers(1, &id);
    glBindBuffer(GL_ARRAY_BUFFER, id);
    if (renew) {
        storage = bytes + bytes / 8;
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(storage), nullptr, GL_STATIC_DRAW);
        // New storage has no contents, so the whole list is sent whatever the range says.
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data);
    } else {
        // A range starting past the end of a shortened list sends nothing.
        to = std::min(to, bytes);
        if (from < to)
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(from), GLsizeiptr(to - from), static_cast<const char*>(data) + from);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void deleteGLBuffer(unsigned int& id) {
    // The null test lets a mesh be destroyed where GLEW was never loaded.
    if (id != 0 && glDeleteBuffers != nullptr) glDeleteBuffers(1, &id);
    id = 0;
}
