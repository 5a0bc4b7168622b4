/*
 * Serialises triangle data into an ASCII PLY or a binary STL file. Each writer runs its checks
 * over the whole input first, then opens the file, sends it header and elements in order, and
 * returns what finish() reports. PLY text is put together line by line in one reused buffer; STL
 * records are packed byte by byte through putU32 and putVec, which return the advanced write
 * position so that calls can be chained.
 */
#include "export/MeshWriter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "export/ExportMesh.h"
#include "zq/File.h"
#include "zq/Format.h"
#include "zq/Mesh.h"

namespace {

// Divisibility is tested first so that n / 3 is the exact face count: 6 indices need at least 2
// colours, and surplus colours are accepted.
bool plyListsFit(const zq::Mem1<zq::Vec3>& vertices, const zq::Mem1<int>& indices, const zq::Mem1<zq::Col3>& colours) {
    const int n = indices.count();
    if (n % 3 != 0 || colours.count() < n / 3) return false;
    for (int i = 0; i < n; ++i)
        if (indices.data[i] < 0 || indices.data[i] >= vertices.count()) return false;
    return true;
}

bool finite(const zq::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool allFinite(const zq::Vec3* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!finite(v[i])) return false;
    return true;
}

// Appends v as four little-endian bytes.
unsigned char* putU32(unsigned char* out, uint32_t v) {
    // Shifting picks the bytes by value, so their order does not depend on the host: 0x01020304
    // goes out as 04 03 02 01.
    for (int k = 0; k < 4; ++k) *out++ = (unsigned char)(v >> (8 * k));
    return out;
}

unsigned char* putVec(unsigned char* out, const zq::Vec3& v) {
    const float c[3] = {v.x, v.y, v.z};
    for (float f : c) {
        uint32_t bits;
        // Copying the bits keeps the float's exact pattern; a cast to uint32_t would convert the
        // value instead.
        std::memcpy(&bits, &f, 4);
        out = putU32(out, bits);
    }
    return out;
}

}  // namespace

zq::WriteResult writePly(const char* path, const zq::Mem1<zq::Vec3>& vertices, const zq::Mem1<int>& indices,
                         const zq::Mem1<zq::Col3>& colours) {
    if (!plyListsFit(vertices, indices, colours) || !allFinite(vertices.data, size_t(vertices.count())))
        return zq::WriteResult(zq::WriteError::Unstorable, path);
    zq::File f;
    if (!f.open(path, "w")) return f.failure();
    const int faces = indices.count() / 3;
    f.printf("ply\nformat ascii 1.0\nelement vertex %d\n", vertices.count());
    f.printf("property float x\nproperty float y\nproperty float z\n");
    f.printf("element face %d\nproperty list uchar int vertex_indices\n", faces);
    f.printf("property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n");
    // "%lf %lf %lf" and "3 %d %d %d %d %d %d" lines, formatted by hand.
    char line[6 * zq::kNumberChars];
    for (int i = 0; i < vertices.count(); ++i) {
        const zq::Vec3& v = vertices.data[i];
        char* e = zq::putFixed(line, double(v.x));
        *e++ = ' ';
        e = zq::putFixed(e, double(v.y));
        *e++ = ' ';
        e = zq::putFixed(e, double(v.z));
        *e++ = '\n';
        f.write(line, int(e - line));
    }
    for (int t = 0; t < faces; ++t) {
        const int* k = indices.data + 3 * t;
        const zq::Col3& c = colours.data[t];
        char* e = line;
        *e++ = '3';
        // The int casts give the braced list the single element type it needs.
        for (int v : {k[0], k[1], k[2], int(c.r), int(c.g), int(c.b)}) {
            *e++ = ' ';
            e = zq::putInt(e, v);
        }
        *e++ = '\n';
        f.write(line, int(e - line));
    }
    return f.finish();
}

zq::WriteResult writeStl(const char* path, const zq::Mem1<zq::Mesh3>& triangles) {
    for (int t = 0; t < triangles.count(); ++t)
        if (!allFinite(triangles.data[t].p, 3)) return zq::WriteResult(zq::WriteError::Unstorable, path);
    zq::File f;
    if (!f.open(path, "wb")) return f.failure();
    unsigned char header[84] = {};
    putU32(header + 80, uint32_t(triangles.count()));
    f.write(header, 84);
    for (int t = 0; t < triangles.count(); ++t) {
        const zq::Mesh3& m = triangles.data[t];
        // The normal and the three corners are four vectors of 12 bytes, which fill 48; the last
        // two bytes stay zero from the initialiser.
        unsigned char record[50] = {};
        unsigned char* at = putVec(record, facetNormal(m));
        for (const zq::Vec3& p : m.p) at = putVec(at, p);
        f.write(record, 50);
    }
    return f.finish();
}
