/*
 * Parses a PMX model held in memory into a PmxModel, accepting only the narrow layout it expects.
 * readPmx walks the bytes once, front to back, through a Cursor that it hands to readVertex and
 * readBone, so the reads must follow the file's field order exactly. Fields that are not kept are
 * still read, to move the position on. A mismatch at any depth throws, and readPmx turns the
 * exception into the model's error text, leaving ok false.
 */
#include "support/PmxReader.h"

#include <cstring>
#include <stdexcept>

#include "zq/Encoding.h"

namespace support {

namespace {

class Cursor {
public:
    explicit Cursor(const std::string& b) : bytes(b) {}
    // A reference, not a copy: the string must outlive the cursor.
    const std::string& bytes;
    size_t at = 0;
    // Must be set from the header's globals before the first bone() call, or bone references are
    // read at the wrong width.
    int boneSize = 1;

    const char* take(size_t n) {
        // at never passes the end, so this subtraction cannot wrap, whereas at + n could for a
        // huge n.
        if (bytes.size() - at < n) throw std::runtime_error("short at byte " + std::to_string(at));
        const char* p = bytes.data() + at;
        at += n;
        return p;
    }
    template <class T>
    T value() {
        T v;
        // Copied rather than cast, since a field may start at an unaligned offset.
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    int i32() { return value<int>(); }
    float f32() { return value<float>(); }
    int u8() { return (unsigned char)*take(1); }
    int s8() { return (signed char)*take(1); }
    int index(int size) {
        // The narrow sizes are sign-extended, so a one-byte 0xFF gives -1, the same "none" as in
        // the wider sizes.
        if (size == 1) return value<signed char>();
        if (size == 2) return value<short>();
        return i32();
    }
    int bone() { return index(boneSize); }
    // Braced initialisers are evaluated left to right, which keeps x, y, z in file order.
    std::array<float, 3> vec3() { return {f32(), f32(), f32()}; }
    std::string text() {
        const int n = i32();
        // The length counts bytes, two per UTF-16 unit: 8 means four units, and an odd one is
        // refused.
        if (n < 0 || n % 2) throw std::runtime_error("bad text length at byte " + std::to_string(at));
        const char* p = take(size_t(n));
        std::u16string units(size_t(n / 2), u'\0');
        std::memcpy(units.data(), p, size_t(n));
        return utf16ToUtf8(units);
    }
};

void readVertex(Cursor& c, PmxVertex& v) {
    v.position = c.vec3();
    v.normal = c.vec3();
    v.uv = {c.f32(), c.f32()};
    v.deform = c.u8();
    if (v.deform == 0) {
        v.bones[0] = c.bone();
    } else if (v.deform == 3) {
        v.bones[0] = c.bone();
        v.bones[1] = c.bone();
        v.weight = c.f32();
        v.c = c.vec3();
        // R0 and R1 follow C in the file and must equal it exactly; they are checked but not
        // stored.
        for (int k = 0; k < 2; ++k)
            if (c.vec3() != v.c) throw std::runtime_error("R0/R1 differ from C");
    } else {
        throw std::runtime_error("deform type " + std::to_string(v.deform));
    }
    v.edge = c.f32();
}

void readBone(Cursor& c, PmxBone& b) {
    b.name = c.text();
    c.text();
    b.position = c.vec3();
    b.parent = c.bone();
    c.i32();
    b.flags = c.value<unsigned short>();
    if (b.flags & 1)
        b.tailBone = c.bone();
    else
        b.tailOffset = c.vec3();
    // Each flag refused here adds fields to the bone record that are not parsed, so reading on
    // would misplace everything after them.
    if (b.flags & 0x0300) throw std::runtime_error("inherited rotation or movement");
    if (b.flags & 0x0C00) throw std::runtime_error("fixed or local axis");
    if (b.flags & 0x2000) throw std::runtime_error("external parent");
    if (b.flags & 0x20) {
        b.ikTarget = c.bone();
        b.ikLoops = c.i32();
        b.ikAngle = c.f32();
        const int n = c.i32();
        for (int k = 0; k < n; ++k) {
            PmxIkLink l;
            l.bone = c.bone();
            l.limited = c.u8() == 1;
            // The six limits are present in the file only when the byte before them is 1.
            if (l.limited)
                for (float& f : l.limits) f = c.f32();
            b.links.push_back(l);
        }
    }
}

}  // namespace

PmxModel readPmx(const std::string& bytes) {
    PmxModel m;
    Cursor c(bytes);
    try {
        if (std::string(c.take(4), 4) != "PMX ") throw std::runtime_error("signature");
        if (c.f32() != 2.0f) throw std::runtime_error("version");
        if (c.u8() != 8) throw std::runtime_error("global count");
        for (auto& g : m.globals) g = (unsigned char)c.u8();
        // UTF-16 text, no additional UVs and four-byte vertex indices: text(), readVertex and the
        // index loop below rely on these.
        if (m.globals[0] != 0 || m.globals[1] != 0 || m.globals[2] != 4) throw std::runtime_error("globals");
        c.boneSize = m.globals[5];
        m.name = c.text();
        for (int k = 0; k < 3; ++k) c.text();
        // A negative count turns into a huge size_t; resize then throws, and the catch below
        // reports it.
        m.vertices.resize(size_t(c.i32()));
        for (PmxVertex& v : m.vertices) readVertex(c, v);
        m.indices.resize(size_t(c.i32()));
        for (int& i : m.indices) i = c.i32();
        m.textures.resize(size_t(c.i32()));
        for (std::string& t : m.textures) t = c.text();
        if (c.i32() != 1) throw std::runtime_error("material count");
        if (c.text() != "material") throw std::runtime_error("material name");
        c.text();
        for (int k = 0; k < 11; ++k) c.f32();
        m.materialFlags = c.u8();
        for (int k = 0; k < 5; ++k) c.f32();
        // The || chain reads these five bytes in file order, and stops early only when it is about
        // to throw.
        if (c.s8() != 0 || c.s8() != -1 || c.u8() != 0 || c.u8() != 0 || c.s8() != -1)
            throw std::runtime_error("material textures");
        c.text();
        m.materialIndexCount = c.i32();
        m.bones.resize(size_t(c.i32()));
        for (PmxBone& b : m.bones) readBone(c, b);
        if (c.i32() != 0) throw std::runtime_error("morphs");
        m.frames.resize(size_t(c.i32()));
        for (PmxFrame& f : m.frames) {
            f.name = c.text();
            c.text();
            f.special = c.u8();
            const int n = c.i32();
            for (int k = 0; k < n; ++k) {
                if (c.u8() != 0) throw std::runtime_error("frame entry is not a bone");
                f.bones.push_back(c.bone());
            }
        }
        if (c.i32() != 0 || c.i32() != 0) throw std::runtime_error("rigid bodies or joints");
        // Leftover bytes mean some count or field width was misread, even if every read succeeded.
        if (c.at != bytes.size()) throw std::runtime_error("trailing bytes");
        m.ok = true;
    } catch (const std::exception& e) {
        m.error = e.what();
    }
    return m;
}

}  // namespace support
