/*
 * Builds a complete PMX model in memory and writes it together with its colour atlas. exportPmx
 * checks the unit, reshapes a copy of its skeleton, gathers unshared vertices with normals,
 * colours and skin weights in export space, and prepares the atlas file. The sections are then
 * appended to one PmxBytes buffer in the fixed order the format demands, because a PMX reader
 * finds a section only by having read the ones before it. Bone numbers refer to the order in which
 * writeBones emits its records, so ikBones, boneRecordNames, writeBones and writeFrames must keep
 * agreeing on it.
 */
#include "export/PmxExport.h"

#include <bit>
#include <cstring>
#include <vector>

#include "document/Unit.h"
#include "document/ValueBounds.h"
#include "export/ExportMesh.h"
#include "export/FiniteExport.h"
#include "export/PmxSkeleton.h"
#include "export/SkinWeight.h"
#include "export/TriangleAtlas.h"
#include "export/UniqueNames.h"
#include "zq/Encoding.h"
#include "zq/File.h"
#include "zq/Mesh.h"

const ExportFormat kExportPmx = {
    "pmx", {"save pmx", "/model.pmx", "*.pmx", "pmx format", "pmx"}, exportPmx, nullptr, kSizeInMillimetres, true,
    kPmxAtlasSuffix, kSingleNormal, true, true,
};

namespace {

// What the model is made of: one entry per vertex.
struct PmxMesh {
    // All four lists grow in step in gatherMesh, three entries per triangle, so vertex i belongs
    // to triangle i / 3.
    zq::Mem1<zq::Vec3> positions;
    zq::Mem1<zq::Vec3> normals;
    zq::Mem1<zq::Col3> colours;
    std::vector<SkinWeight> skin;
};

// Little-endian values appended to a byte string.
class PmxBytes {
public:
    std::string bytes;
    // Must be set before the first bone() call and equal the size byte in the header, or a reader
    // loses its place in the vertex and bone records.
    int boneIndexSize = 1;

    void i32(int v) { raw(&v, 4); }
    void u16(int v) {
        const unsigned short u = (unsigned short)v;
        raw(&u, 2);
    }
    void u8(int v) { bytes += char(v); }
    void f32(float v) { raw(&v, 4); }
    void vec(const zq::Vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    void text(std::string_view utf8) { pmxWriteText(bytes, utf8); }
    // A bone index (-1 for none) in the header's index size.
    void bone(int index) {
        // Masking keeps the two's complement pattern, so -1 becomes 0xFF or 0xFFFF, the value that
        // stands for no bone.
        if (boneIndexSize == 1)
            u8(index & 0xFF);
        else if (boneIndexSize == 2)
            u16(index & 0xFFFF);
        else
            i32(index);
    }

private:
    void raw(const void* p, size_t n) {
        static_assert(std::endian::native == std::endian::little);
        bytes.append(static_cast<const char*>(p), n);
    }
};

int indexSizeFor(int count) {
    // Bone indices are signed in PMX: 128 records use 0 to 127, which fits one byte beside -1,
    // while a 129th would need index 128 and so two bytes.
    if (count <= 128) return 1;
    if (count <= 32768) return 2;
    return 4;
}

// M: p -> (s p.x, s (p.y - minY), -s p.z); S alone: the scale and mirror.
zq::Mat mirrorScale(double s) {
    zq::Mat S = zq::eyeMat(4, 4);
    S(0, 0) = float(s);
    S(1, 1) = float(s);
    S(2, 2) = float(-s);
    return S;
}

zq::Mat exportMatrix(const zq::Mat& S, float minY) {
    zq::Mat P = zq::eyeMat(4, 4);
    P(1, 3) = -minY;
    // The shift acts first and the scale second: with s = 2 and minY = 5, a y of 7 becomes 4.
    return zq::mulMat(S, P);
}

PmxMesh gatherMesh(const Unit& unit, const zq::Mat& M, const zq::Mem1<Bone*>& bones,
                   const zq::Mem1<zq::Line3>& segments) {
    PmxMesh m;
    const zq::Mem1<bool> mask = unit.visible;
    const zq::Mem1<std::shared_ptr<Model>> layers = unit.visibleLayers(mask);
    for (int u = 0; u < layers.count(); ++u) {
        const Model* layer = layers.data[u].get();
        // u advances past an empty slot too, since boneLayerFlags matches it against the layer
        // numbers stored in the bones.
        if (!layer) continue;
        const zq::Mem1<zq::Mesh3> tris =
            zq::transformMesh(M, zq::transformMesh(layer->getPoseMat(), layer->mesh->triangles));
        const zq::Mem1<zq::Col4>& colors = layer->mesh->colors;
        const zq::Mem1<int> flags = boneLayerFlags(bones, u);
        const int n = tris.count();
        for (int t = 0; t < n; ++t) {
            zq::Mesh3 tri = tris.data[t];
            // Mirroring z turns a triangle inside out; exchanging two corners restores the
            // winding, and must come before facetNormal so that the normal points outward as well.
            std::swap(tri.p[1], tri.p[2]);
            const zq::Vec3 normal = facetNormal(tri);
            for (int k = 0; k < 3; ++k) {
                m.positions.append(&tri.p[k], 1);
                m.normals.append(&normal, 1);
                m.skin.push_back(computeSkinWeight(tri.p[k], bones, segments, flags));
                const zq::Col3 rgb = cornerColour(colors, 3 * t + k);
                m.colours.append(&rgb, 1);
            }
        }
    }
    return m;
}

// The projection of p on the line of the segment.
zq::Vec3 projectOnBone(const zq::Vec3& p, const zq::Line3& seg) {
    const zq::Vec3& h = seg.p[0];
    const zq::Vec3 d = zq::unitVec(zq::subVec(seg.p[1], h));
    const zq::Vec3 hp = zq::subVec(p, h);
    // dot is the signed distance from the head along the unit direction. It is not clamped, so the
    // result may lie beyond either end: head (0, 0, 0), tail (0, 2, 0) and p (1, 5, 0) give (0, 5,
    // 0).
    const float dot = hp.x * d.x + hp.y * d.y + hp.z * d.z;
    auto along = [dot](float hi, float di) { return hi + float(double(di) * double(dot)); };
    zq::Vec3 c;
    c.x = along(h.x, d.x);
    c.y = along(h.y, d.y);
    c.z = along(h.z, d.z);
    return c;
}

void writeVertex(PmxBytes& out, const PmxMesh& m, int i, int atlasH, const zq::Mem1<zq::Line3>& segments) {
    out.vec(m.positions.data[i]);
    out.vec(m.normals.data[i]);
    // The three corners of a triangle pass the same triangle number, so vertices 3, 4 and 5 all
    // use number 1.
    const AtlasUv uv = atlasUv(i / 3, atlasH, false);
    out.f32(uv.u);
    out.f32(uv.v);
    const SkinWeight& w = m.skin[size_t(i)];
    if (w.first < 0 || w.second < 0) {
        out.u8(0);
        out.bone(w.first < 0 ? 0 : w.first);
    } else {
        out.u8(3);
        out.bone(w.first);
        out.bone(w.second);
        out.f32(w.weight);
        const int dominant = w.weight > 0.5f ? w.first : w.second;
        const zq::Vec3 c = projectOnBone(m.positions.data[i], segments.data[dominant]);
        for (int k = 0; k < 3; ++k) out.vec(c);
    }
    out.f32(1.0f);
}

void writeMaterial(PmxBytes& out, int indexCount) {
    out.text("material");
    out.text("");
    for (float v : {0.9f, 0.9f, 0.9f, 1.0f}) out.f32(v);  // diffuse
    for (float v : {0.1f, 0.1f, 0.1f}) out.f32(v);        // specular
    out.f32(0.5f);                                        // specular power
    for (float v : {0.3f, 0.3f, 0.3f}) out.f32(v);        // ambient
    out.u8(0x1E);  // ground shadow, self-shadow map, self-shadow, edge
    for (int k = 0; k < 4; ++k) out.f32(0.0f);  // edge colour
    out.f32(0.0f);                              // edge size
    out.u8(0);                                  // texture
    out.u8(0xFF);                               // no sphere texture
    out.u8(0);                                  // sphere mode: none
    out.u8(0);                                  // own toon texture
    out.u8(0xFF);                               // none
    out.text("");                               // memo
    out.i32(indexCount);
}

bool fixedTail(const std::string& name) { return name == "center" || name == "Spine1" || name == "Spine2"; }

// Bones b with IK entries, after the root, in list order.
std::vector<int> ikBones(const zq::Mem1<Bone*>& bones) {
    std::vector<int> out;
    for (int i = 1; i < bones.count(); ++i)
        if (bones.data[i]->ik.count() >= 1) out.push_back(i);
    return out;
}

// The name of every bone record, the IK bones after the others, made unique
// over the whole list: readers refuse a model in which two bones share a name.
std::vector<std::string> boneRecordNames(const zq::Mem1<Bone*>& B) {
    std::vector<std::string> names;
    for (int i = 0; i < B.count(); ++i) names.push_back(pmxBoneName(B.data[i]->name));
    for (int i : ikBones(B)) names.push_back(pmxIkBoneName(B.data[i]->name));
    return uniqueNames(names);
}

// The index of a bone in the list, found by identity (names may repeat).
int indexOf(const zq::Mem1<Bone*>& B, const Bone* bone) {
    for (int i = 0; i < B.count(); ++i)
        if (B.data[i] == bone) return i;
    return -1;
}

void writeBones(PmxBytes& out, PmxSkeleton& pmx, const zq::Mat& M, const zq::Mat& S) {
    const zq::Mem1<Bone*>& B = pmx.bones;
    const int n = B.count();
    const zq::Mem1<int> parents = pmx.skeleton.parentIndices();
    const std::vector<std::string> names = boneRecordNames(B);
    // Runs on through both loops, which must therefore visit the bones in the order
    // boneRecordNames used.
    size_t record = 0;
    for (int i = 0; i < n; ++i) {
        const Bone& b = *B.data[i];
        out.text(names[record++]);
        out.text("");
        const zq::Vec3 at = i == 0 ? zq::addVec(b.pos, b.vec) : b.headTail(false);
        out.vec(zq::Mat::mulVec(M, at));
        out.bone(parents.data[i]);
        out.i32(0);  // deform layer
        // Bit 0 of the flags chooses how the tail is given: 31 sets it and a bone index follows,
        // here -1 for none; 30 clears it and an offset vector follows.
        if (fixedTail(b.name)) {
            out.u16(31);
            out.bone(-1);
        } else {
            out.u16(30);
            // An offset is a direction, so it takes S; M would also subtract the unit's bottom.
            out.vec(zq::Mat::mulVec(S, b.vec));
        }
    }
    for (int i : ikBones(B)) {
        const Bone& b = *B.data[i];
        out.text(names[record++]);
        out.text("");
        out.vec(zq::Mat::mulVec(M, b.headTail(false)));
        out.bone(-1);
        out.i32(0);
        // 31 plus the IK bit 32, which obliges the record to go on with target, loop count, angle
        // step and links.
        out.u16(63);
        out.bone(-1);
        out.bone(i);
        out.i32(40);
        out.f32(2.0f);
        std::vector<const Bone*> links;
        // Collected before writing because their number comes first and may be smaller than the
        // number of entries: a bone with 3 entries but 2 ancestors gets 2 links. The nearest
        // ancestor comes first, and link j takes entry j.
        for (const Bone* a = b.parent; a && int(links.size()) < b.ik.count(); a = a->parent) links.push_back(a);
        out.i32(int(links.size()));
        for (size_t j = 0; j < links.size(); ++j) {
            out.bone(indexOf(B, links[j]));
            const Bone::IK& limit = b.ik.data[j];
            out.u8(limit.lock ? 1 : 0);
            // Limits follow only after a 1; writing them for a free link would shift the rest of
            // the file.
            if (!limit.lock) continue;
            // This is pi / 180: a limit of 90 degrees is written as about 1.5708.
            const float k = 0.017453292f;
            for (const zq::Vec3& v : {limit.min, limit.max}) {
                out.f32(v.x * k);
                out.f32(v.y * k);
                out.f32(v.z * k);
            }
        }
    }
}

void writeFrames(PmxBytes& out, int bones, int ikCount) {
    out.i32(4);
    out.text("Root");
    out.text("");
    out.u8(1);
    out.i32(1);
    out.u8(0);
    out.bone(0);
    out.text("表情");
    out.text("");
    out.u8(1);
    out.i32(0);
    out.text("IK");
    out.text("");
    out.u8(0);
    out.i32(ikCount);
    for (int k = 0; k < ikCount; ++k) {
        out.u8(0);
        // IK records follow the ordinary bones, so with 20 bones the first IK bone has index 20.
        out.bone(bones + k);
    }
    out.text("ボーン");
    out.text("");
    out.u8(0);
    // Bone 0 is already in the Root frame, so the count and the loop leave it out.
    out.i32(bones - 1);
    for (int i = 1; i < bones; ++i) {
        out.u8(0);
        out.bone(i);
    }
}

}  // namespace

void pmxWriteText(std::string& out, std::string_view utf8) {
    const std::u16string units = ansiToUtf16(utf8);
    const int n = int(units.size());
    // The count is in bytes, not characters: "center" has 6 units and is stored with a count of
    // 12.
    const int bytes = 2 * n;
    char count[4];
    std::memcpy(count, &bytes, 4);
    out.append(count, 4);
    for (char16_t c : units) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
}

zq::WriteResult exportPmx(const char* path, const Unit& unit, double size) {
    // Numbers out of bounds could reach the file as infinities.
    if (!path || !ValueBounds::unit(unit) || !exportSizeRefusal(size, unitExportSizes(unit, kExportPmx)).empty())
        return zq::WriteResult(zq::WriteError::Unstorable, path);
    const zq::Mat S = mirrorScale(size);
    const zq::Mat M = exportMatrix(S, getUnitBox(unit).min.y);
    const std::unique_ptr<PmxSkeleton> pmx = preparePmxSkeleton(unit);
    const zq::Mem1<Bone*>& B = pmx->bones;
    const zq::Mem1<zq::Line3> segments = boneSegments(B, M);
    const PmxMesh m = gatherMesh(unit, M, B, segments);
    const int V = m.positions.count();
    const int N = B.count();
    const int ikCount = int(ikBones(B).size());

    const AtlasPaths atlas = atlasPaths(path, kExportPmx.atlasSuffix);
    const zq::Mem2<zq::Col4> image = buildTriangleAtlas(m.colours, 3);
    zq::FileReplacement atlasFile;
    // Prepared first so that a failed atlas ends the export before the model file is opened.
    const zq::WriteResult atlasWritten = writeTriangleAtlas(atlasFile, atlas.png, image);
    if (!atlasWritten) return atlasWritten;

    PmxBytes out;
    // IK bones are records of their own and share the index range, so they count towards the size.
    out.boneIndexSize = indexSizeFor(N + ikCount);
    out.bytes.append("PMX ", 4);
    out.f32(2.0f);
    out.u8(8);
    for (int g : {0, 0, 4, 1, 1, out.boneIndexSize, 1, 1}) out.u8(g);
    out.text(unit.name);
    out.text("");
    out.text("");
    out.text("");
    out.i32(V);
    const int atlasH = image.dims[1];
    for (int i = 0; i < V; ++i) writeVertex(out, m, i, atlasH, segments);
    out.i32(V);
    for (int i = 0; i < V; ++i) out.i32(i);
    out.i32(1);
    out.text(atlas.reference);
    out.i32(1);
    writeMaterial(out, V);
    out.i32(N + ikCount);
    writeBones(out, *pmx, M, S);
    out.i32(0);  // morphs
    writeFrames(out, N, ikCount);
    out.i32(0);  // rigid bodies
    out.i32(0);  // joints

    // The model and its atlas replace older files together or not at all.
    zq::File file;
    // A step that fails returns here, before commitAll could put either file in place.
    if (!file.open(path, "wb") || !file.write(out.bytes.data(), int(out.bytes.size())) || !file.complete())
        return file.failure();
    return zq::FileReplacement::commitAll({&atlasFile, &file.output()});
}
