// VertexData.cpp - shading of the per-vertex colours and the GL upload.
#include "document/VertexData.h"

#include <GL/glew.h>

VertexData::~VertexData() {
    deleteGLBuffer(idBuffer);
    deleteGLBuffer(triangleBuffer);
    deleteGLBuffer(normalBuffer);
    deleteGLBuffer(colorBuffer);
    deleteGLBuffer(edgeBuffer);
    deleteGLBuffer(gridBuffer);
}

bool VertexData::glReady() {
    return glGenBuffers != nullptr && glBindBuffer != nullptr && glBufferData != nullptr &&
           glDeleteBuffers != nullptr;
}

void VertexData::shadeColors() {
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
    uploadArrayBuffer(triangleBuffer, triangles.data, long(triangles.count()) * 36, GL_STATIC_DRAW);
    uploadArrayBuffer(normalBuffer, normals.data, long(normals.count()) * 12, GL_STATIC_DRAW);
    uploadArrayBuffer(edgeBuffer, edges.data, long(edges.count()) * 24, GL_STATIC_DRAW);
    uploadArrayBuffer(gridBuffer, gridLines.data, long(gridLines.count()) * 24, GL_STATIC_DRAW);
    uploadArrayBuffer(idBuffer, ids.data, long(ids.count()) * 3, GL_STATIC_DRAW);
    uploadColors();
}

void VertexData::uploadColors() {
    if (ao.count() > 0) {
        shadeColors();
        uploadArrayBuffer(colorBuffer, shadedColors.data, long(shadedColors.count()) * 4, GL_STATIC_DRAW);
    } else {
        uploadArrayBuffer(colorBuffer, colors.data, long(colors.count()) * 4, GL_STATIC_DRAW);
    }
}

void uploadArrayBuffer(unsigned int& id, const void* data, long bytes, unsigned int usage) {
    if (id == 0) glGenBuffers(1, &id);
    glBindBuffer(GL_ARRAY_BUFFER, id);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void deleteGLBuffer(unsigned int& id) {
    if (id != 0 && glDeleteBuffers != nullptr) glDeleteBuffers(1, &id);
    id = 0;
}
