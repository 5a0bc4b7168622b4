/*
 * Builds the effect, geometry and joint parts of a COLLADA document as elements of a zq::XML tree.
 * Scoped Tag objects open and close the elements, so the C++ blocks mirror the XML nesting.
 * Elements find one another by ids and names written as plain text, some of them in the exporter,
 * so renaming one means renaming its references too. Long number arrays go through NumberList
 * instead of one string per number. colladaJointNames has to run before writeColladaJoint, which
 * looks up each name by node number.
 */
#include "export/ColladaLibrary.h"

#include <string>

#include "document/Bone.h"
#include "export/TriangleAtlas.h"
#include "export/UniqueNames.h"
#include "zq/Format.h"

namespace {

// The accessor must be the current element; the three params name the components of its stride of
// 3.
void addXYZParams(zq::XML& doc) {
    doc.add("param name=\"X\" type=\"float\"", nullptr);
    doc.add("param name=\"Y\" type=\"float\"", nullptr);
    doc.add("param name=\"Z\" type=\"float\"", nullptr);
}

// Numbers as "%f" and "%d" give them, separated by single blanks, written
// straight into the text's own storage: reserved for the expected length and
// opened a piece at a time, so that no more is filled than is written.
class NumberList {
public:
    // The expected length is only a hint: too small a value costs a reallocation, not correctness.
    explicit NumberList(size_t expected) { text.reserve(expected); }
    void fixed(double v) {
        // room() has already added the blank and left space for one number, so the number is
        // formatted in place and used moves on by its length.
        char* at = room();
        used += size_t(zq::putFixed(at, v) - at);
    }
    void integer(int v) {
        char* at = room();
        used += size_t(zq::putInt(at, v) - at);
    }
    std::string take() {
        // Cuts off the filler that room() opened past the last number. The list is spent
        // afterwards, since used keeps its value while the text has been moved out.
        text.resize(used);
        return std::move(text);
    }

private:
    std::string text;
    // Characters really written; text.size() is the larger length opened so far.
    size_t used = 0;

    // Where the next number goes, after its blank.
    char* room() {
        // The extra 1 is for the blank. Opening 64 KiB at a time avoids filling the whole
        // reservation up front. The resize may move the text, so a returned pointer holds only
        // until the next call.
        if (text.size() - used < size_t(zq::kNumberChars) + 1) text.resize(text.size() + (size_t(1) << 16));
        if (used > 0) text[used++] = ' ';
        return text.data() + used;
    }
};

std::string vectorList(const zq::Mem1<zq::Vec3>& list) {
    NumberList out(size_t(list.count()) * 36);
    for (int i = 0; i < list.count(); ++i) {
        const zq::Vec3& v = list.data[i];
        for (float c : {v.x, v.y, v.z}) out.fixed(double(c));
    }
    return out.take();
}

// Code points kept in names besides ASCII letters, digits, '_', '-' and '.':
// Latin-1, Greek and Cyrillic letters, kana and the common CJK ideographs.
// Extenders (kana length marks) may not start a name.
enum class NameChar { none, start, inner };

NameChar classify(unsigned cp) {
    auto in = [cp](unsigned lo, unsigned hi) { return cp >= lo && cp <= hi; };
    if (in('A', 'Z') || in('a', 'z') || cp == '_') return NameChar::start;
    if (in('0', '9') || cp == '-' || cp == '.') return NameChar::inner;
    // The gaps between the ranges matter: 0xD7 and 0xF7, the multiplication and division signs,
    // sit among the Latin-1 letters but are not letters.
    if (in(0xC0, 0xD6) || in(0xD8, 0xF6) || in(0xF8, 0xFF) || in(0x388, 0x38A) || cp == 0x38C || in(0x38E, 0x3A1) ||
        in(0x3A3, 0x3CE) || in(0x401, 0x40C) || in(0x40E, 0x44F) || in(0x3041, 0x3094) || in(0x30A1, 0x30FA) ||
        in(0x4E00, 0x9FA5))
        return NameChar::start;
    if (in(0x30FC, 0x30FE)) return NameChar::inner;
    return NameChar::none;
}

// Decodes the UTF-8 sequence at s[i]; returns its length, 0 when invalid.
int decodeUtf8(const std::string& s, size_t i, unsigned& cp) {
    const unsigned char c = (unsigned char)s[i];
    // The leading bits give the length: 110 means 2 bytes, 1110 means 3, 11110 means 4. A
    // continuation byte cannot lead and gives 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Also refuses a sequence cut short by the end of the string, before the loop would read past
    // it.
    if (len == 0 || i + size_t(len) > s.size()) return 0;
    // Keeps the payload bits of the lead byte. For C3 A9 that is C3 & 1F = 3, and the loop then
    // makes (3 << 6) | 29 = E9, all in hex.
    cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const unsigned char t = (unsigned char)s[i + size_t(k)];
        if ((t >> 6) != 2) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    // Refuses overlong forms: C0 AF decodes to 2F, which fits in one byte and is below the 0x80
    // that two bytes need.
    const unsigned shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    return cp < shortest[len] ? 0 : len;
}

// Works by code point, so a character of several bytes that has no place in a name becomes a
// single '_'.
std::string ncName(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        unsigned cp = 0;
        const int len = decodeUtf8(raw, i, cp);
        const NameChar kind = len ? classify(cp) : NameChar::none;
        // The '_' goes before the character, not in its place: "2nd arm" becomes "_2nd_arm".
        if (out.empty() && kind == NameChar::inner) out += '_';
        if (kind == NameChar::none)
            out += '_';
        else
            out.append(raw, i, size_t(len));
        // An invalid byte is replaced alone and decoding resumes at the next one, so the loop
        // moves forward on bad input too.
        i += size_t(len ? len : 1);
    }
    // Each pass appends something, so out is empty only when raw was.
    return out.empty() ? "bone" : out;
}

}  // namespace

// The texture is reached through a chain of names: diffuse names the sampler, the sampler names
// the surface, and the surface names the image "texture" that the exporter puts in library_images.
void writeColladaEffects(zq::XML& doc) {
    zq::XML::Tag library(&doc, "library_effects");
    zq::XML::Tag effect(&doc, "effect id=\"Material-effect\"");
    zq::XML::Tag profile(&doc, "profile_COMMON");
    {
        zq::XML::Tag param(&doc, "newparam sid=\"texture-surface\"");
        zq::XML::Tag surface(&doc, "surface type=\"2D\"");
        doc.add("init_from", "texture");
    }
    {
        zq::XML::Tag param(&doc, "newparam sid=\"texture-sampler\"");
        zq::XML::Tag sampler(&doc, "sampler2D");
        doc.add("source", "texture-surface");
    }
    zq::XML::Tag technique(&doc, "technique sid=\"common\"");
    zq::XML::Tag phong(&doc, "phong");
    {
        zq::XML::Tag t(&doc, "emission");
        doc.add("color sid=\"emission\"", "0 0 0 1");
    }
    {
        zq::XML::Tag t(&doc, "ambient");
        doc.add("color sid=\"ambient\"", "0 0 0 1");
    }
    {
        zq::XML::Tag t(&doc, "diffuse");
        doc.add("texture texture=\"texture-sampler\" texcoord=\"model-mesh-map-0\"", nullptr);
    }
    {
        zq::XML::Tag t(&doc, "specular");
        doc.add("color sid=\"specular\"", "0.1 0.1 0.1 1");
    }
    {
        zq::XML::Tag t(&doc, "shininess");
        doc.add("float sid=\"shininess\"", "50");
    }
    {
        zq::XML::Tag t(&doc, "index_of_refraction");
        doc.add("float sid=\"index_of_refraction\"", "1");
    }
}

void writeColladaGeometry(zq::XML& doc, const zq::Mem1<zq::Vec3>& positions, const zq::Mem1<zq::Vec3>& normals,
                          const zq::Mem1<zq::Col3>& colours, const zq::Mem1<int>& indices) {
    // T is taken from the colours, so indices must hold 9 * T integers: three corners of three
    // values per triangle.
    const int P = positions.count(), N = normals.count(), T = colours.count();
    zq::XML::Tag library(&doc, "library_geometries");
    zq::XML::Tag geometry(&doc, "geometry id=\"model-mesh\" name=\"model\"");
    zq::XML::Tag mesh(&doc, "mesh");
    {
        zq::XML::Tag source(&doc, "source id=\"model-mesh-positions\"");
        // The array counts single numbers while its accessor counts vectors, hence 3 * P here and
        // P below.
        doc.add(zq::textf("float_array id=\"model-mesh-positions-array\" count=\"%d\"", 3 * P).c_str(),
                vectorList(positions));
        zq::XML::Tag common(&doc, "technique_common");
        zq::XML::Tag accessor(
            &doc, zq::textf("accessor source=\"#model-mesh-positions-array\" count=\"%d\" stride = \"3\"", P).c_str());
        addXYZParams(doc);
    }
    {
        zq::XML::Tag source(&doc, "source id=\"model-mesh-normals\"");
        doc.add(zq::textf("float_array id=\"model-mesh-normals-array\" count=\"%d\"", 3 * N).c_str(),
                vectorList(normals));
        zq::XML::Tag common(&doc, "technique_common");
        zq::XML::Tag accessor(
            &doc, zq::textf("accessor source = \"#model-mesh-normals-array\" count=\"%d\" stride=\"3\"", N).c_str());
        addXYZParams(doc);
    }
    {
        zq::XML::Tag source(&doc, "source id=\"model-mesh-map-0\"");
        // The height depends on the triangle count alone, so the coordinates fit the image only if
        // it was built from the same colour list.
        const int H = atlasHeight(T);
        NumberList map(size_t(T) * 18);
        for (int t = 0; t < T; ++t) {
            // One pair serves all three corners of a triangle, so the whole face samples a single
            // point of the atlas.
            const AtlasUv uv = atlasUv(t, H, true);
            map.fixed(double(uv.u));
            map.fixed(double(uv.v));
        }
        doc.add(zq::textf("float_array id=\"model-mesh-map-0-array\" count=\"%d\"", 2 * T).c_str(), map.take());
        zq::XML::Tag common(&doc, "technique_common");
        zq::XML::Tag accessor(&doc,
                              zq::textf("accessor source=\"#model-mesh-map-0-array\" count=\"%d\" stride=\"2\"", T).c_str());
        doc.add("param name=\"S\" type=\"float\"", nullptr);
        doc.add("param name=\"T\" type=\"float\"", nullptr);
    }
    {
        zq::XML::Tag vertices(&doc, "vertices id=\"model-mesh-vertices\"");
        doc.add("input semantic=\"POSITION\" source=\"#model-mesh-positions\"", nullptr);
    }
    zq::XML::Tag triangles(&doc, zq::textf("triangles material=\"Material-material\" count=\"%d\"", T).c_str());
    doc.add("input semantic=\"VERTEX\" source=\"#model-mesh-vertices\" offset=\"0\"", nullptr);
    doc.add("input semantic=\"NORMAL\" source=\"#model-mesh-normals\" offset=\"1\"", nullptr);
    doc.add("input semantic=\"TEXCOORD\" source=\"#model-mesh-map-0\" offset=\"2\" set=\"0\"", nullptr);
    // The values go out in the order of the offsets above: a corner with position 12, normal 3 and
    // triangle 5 reads "12 3 5".
    NumberList p(size_t(indices.count()) * 8);
    for (int i = 0; i < indices.count(); ++i) p.integer(indices.data[i]);
    doc.add("p", p.take());
}

// Recurses through the children, so nodes are numbered in preorder and node doubles as the index
// into names. The caller must add the returned count before numbering the next sibling.
int writeColladaJoint(zq::XML& doc, const Bone& bone, const zq::Vec3& parentVector, double scale, int node,
                      const std::vector<std::string>& names) {
    const std::string& name = names[size_t(node)];
    zq::XML::Tag joint(
        &doc,
        zq::textf("node id=\"armature_bone%03d\" name=\"%s\" sid=\"%s\" type=\"JOINT\"", node, name.c_str(), name.c_str())
            .c_str());
    auto tiny = [](float v) { return v > -1e-6f && v < 1e-6f; };
    // bone.pos is the offset from the parent's tail, so a bone is connected when that offset is
    // nearly zero. Children of the root never are, as the root has no joint node.
    const bool connected = bone.parent && bone.parent->parent && tiny(bone.pos.x) && tiny(bone.pos.y) && tiny(bone.pos.z);
    // The node's matrix is relative to the parent's head, so the parent's own vector is added. A
    // parent vector (0, 4, 0), pos (1, 0, 0) and scale 0.5 give (0.5, 2, 0).
    const zq::Vec3 t = zq::scaleVec(zq::addVec(bone.pos, parentVector), scale);
    doc.add("matrix sid=\"transform\"",
            zq::textf("1 0 0 %lf 0 1 0 %lf 0 0 1 %lf 0 0 0 1", double(t.x), double(t.y), double(t.z)).c_str());
    // Starts at 1 for this node. If this is node 4 and its first child's subtree has 2 nodes, they
    // take 5 and 6 and the next child gets 7.
    int m = 1;
    for (int i = 0; i < bone.children.used; ++i)
        m += writeColladaJoint(doc, *bone.children.at(i), bone.vec, scale, node + m, names);
    // Opened after the recursion because COLLADA wants a node's extra element behind its child
    // nodes.
    zq::XML::Tag extra(&doc, "extra");
    zq::XML::Tag technique(&doc, "technique profile=\"blender\"");
    if (connected) doc.add("connect sid=\"connect\" type=\"bool\"", "1");
    doc.add("layer sid=\"layer\" type=\"string\"", "0");
    doc.add("roll sid=\"roll\" type=\"float\"", "0");
    // The matrix places only the head; the tip carries the bone's length and direction, which a
    // bone without children would otherwise lose.
    doc.add("tip_x sid=\"tip_x\" type=\"float\"", zq::textf("%lf", double(bone.vec.x) * scale).c_str());
    doc.add("tip_y sid=\"tip_y\" type=\"float\"", zq::textf("%lf", double(bone.vec.y) * scale).c_str());
    doc.add("tip_z sid=\"tip_z\" type=\"float\"", zq::textf("%lf", double(bone.vec.z) * scale).c_str());
    return m;
}

std::vector<std::string> colladaJointNames(const zq::Mem1<Bone*>& bones) {
    std::vector<std::string> names;
    // Names are cleaned before they are made unique, because different names can become equal: "a
    // b" and "a?b" both give "a_b". Entry k belongs to bone k + 1.
    for (int i = 1; i < bones.count(); ++i) names.push_back(ncName(bones.data[i]->name));
    return uniqueNames(names);
}
