/*
 * Reduces a layer, a unit or a whole stage to one 64-bit number by feeding its fields, in a fixed
 * order, to a running Hasher. The add helpers append to the Hasher they are given; the public
 * functions at the end create it, call the helpers and return its value. Parts of variable length
 * go in with their size or count first, so that neighbouring parts cannot run into one another. In
 * the Stored scope, names and numbers first pass through the writer's own rounding and clean-up,
 * which removes differences a file cannot hold.
 */
#include "support/DocumentHash.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace support {

namespace {

// A 64-bit running hash of words: each word is spread and folded in, so the
// order of the words counts.
class Hasher {
public:
    // Each step here can be undone (odd multipliers, xor with a right shift), so two streams of
    // equal length that differ in exactly one word always end in different hashes.
    void add(uint64_t v) {
        v *= 0x9E3779B97F4A7C15ull;
        v ^= v >> 29;
        h_ = (h_ ^ v) * 0xBF58476D1CE4E5B9ull;
        h_ ^= h_ >> 31;
    }
    // Widened with its sign: -1, as for a unit that is not on the stage, becomes a word of all
    // ones.
    void add(int v) { add(uint64_t(int64_t(v))); }
    void add(bool v) { add(uint64_t(v ? 1 : 2)); }
    // Hashes the bit pattern, so 0.0 and -0.0 differ. Bit 40 keeps floats apart from ints: 0.0f
    // feeds 1 << 40, while int 0 feeds 0.
    void add(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        add(uint64_t(bits) | (uint64_t(1) << 40));
    }
    // The length comes first, then the bytes packed eight to a word, then the rest, even when that
    // is empty. "ab" feeds 2 and 0x6162.
    void add(const std::string& s) {
        add(int(s.size()));
        uint64_t w = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            w = (w << 8) | (unsigned char)s[i];
            if (i % 8 == 7) add(w), w = 0;
        }
        add(w);
    }
    void add(const zq::Vec3& v) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0x6A09E667F3BCC908ull;
};

// A number as the project writer formats it.
std::string formatted(const char* format, float v) {
    // Large enough for the formats used here: the largest float under "%.1f" takes 42 characters
    // with its sign.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A name as the project writer stores it.
std::string storedName(const std::string& name, const char* fallback) {
    // Going through c_str() cuts the name at its first NUL. Line breaks become spaces, and an
    // empty result becomes the fallback.
    std::string s(name.c_str());
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s.empty() ? std::string(fallback) : s;
}

// Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 128. The negated test also sends NaN to
// 0.
unsigned char channelByte(float c) {
    double v = c;
    if (!(v > 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    return (unsigned char)(v * 255.0 + 0.5);
}

// The three sizes go in first, so a 2x3x4 layer and a 4x3x2 one differ even with the same run of
// voxels.
void addVoxels(Hasher& h, const Model& m) {
    h.add(m.size[0]);
    h.add(m.size[1]);
    h.add(m.size[2]);
    const int n = m.voxelCount();
    const signed char* s = m.state.data;
    const short* c = m.color.data;
    uint64_t word = 0;
    for (int i = 0; i < n; ++i) {
        // 16 bits per voxel: its colour + 2 when solid, 0 when empty.
        const uint64_t v = s[i] >= 1 ? uint64_t(uint16_t(c[i] + 2)) : 0;
        // Four voxels share a word, the first in the highest bits. The word left after the loop is
        // added in any case, as 0 when the count divides by four.
        word = (word << 16) | v;
        if (i % 4 == 3) h.add(word), word = 0;
    }
    h.add(word);
}

void addTransform(Hasher& h, const zq::Transform& t) {
    h.add(t.pos);
    h.add(t.rot);
    h.add(t.scale);
    for (bool f : t.flags) h.add(f);
}

const Model& layerOf(const Unit& u, int i, const Model* current) {
    return (current && i == u.layerIndex) ? *current : *u.layers.data[i];
}

void addPalette(Hasher& h, const Unit& u, HashScope scope) {
    const int n = u.palette.count();
    if (scope == HashScope::Full) {
        h.add(n);
        for (int i = 0; i < n; ++i) {
            const zq::Material& m = u.palette.data[i];
            h.add(m.r), h.add(m.g), h.add(m.b), h.add(m.a);
            for (float p : m.params) h.add(p);
        }
        return;
    }
    // As bytes, without the white entries at its end (a file keeps the
    // palette up to its last colour; a reader fills the rest with white).
    int last = n - 1;
    // White entries between colours stay: red, white, blue, white, white leaves last at 2 and a
    // count of 3. An all-white palette counts 0. Alpha plays no part in this test.
    while (last >= 0) {
        const zq::Material& m = u.palette.data[last];
        if (channelByte(m.r) != 255 || channelByte(m.g) != 255 || channelByte(m.b) != 255) break;
        --last;
    }
    h.add(last + 1);
    for (int i = 0; i <= last; ++i) {
        const zq::Material& m = u.palette.data[i];
        h.add(uint64_t(channelByte(m.r)) << 24 | uint64_t(channelByte(m.g)) << 16 | uint64_t(channelByte(m.b)) << 8 |
              uint64_t(channelByte(m.a)));
    }
}

void addSkeleton(Hasher& h, const Unit& u, HashScope scope) {
    Skeleton& sk = const_cast<Skeleton&>(u.skeleton);
    zq::Mem1<Bone*> bones = sk.bones();
    zq::Mem1<int> parents = sk.parentIndices();
    // A lone root hashes like no skeleton at all in this scope.
    if (scope == HashScope::Stored && bones.count() <= 1) {
        h.add(0);
        return;
    }
    h.add(bones.count());
    if (scope == HashScope::Full) h.add(sk.initialized);
    for (int b = 0; b < bones.count(); ++b) {
        const Bone& bone = *bones.data[b];
        h.add(parents.data[b]);
        if (scope == HashScope::Full) {
            h.add(bone.name);
            h.add(bone.kind);
            h.add(bone.pos);
            h.add(bone.vec);
        } else {
            h.add(storedName(bone.name, "bone"));
            for (float v : {bone.pos.x, bone.pos.y, bone.pos.z, bone.vec.x, bone.vec.y, bone.vec.z})
                h.add(formatted("%.1f", v));
        }
        h.add(bone.refs.count());
        for (int i = 0; i < bone.refs.count(); ++i) h.add(bone.refs.data[i]);
        // A file keeps no limits of the root.
        const int iks = (scope == HashScope::Stored && b == 0) ? 0 : bone.ik.count();
        h.add(iks);
        for (int i = 0; i < iks; ++i) {
            const Bone::IK& ik = bone.ik.data[i];
            h.add(ik.lock);
            if (scope == HashScope::Full) {
                h.add(ik.min);
                h.add(ik.max);
            } else {
                for (float v : {ik.max.x, ik.max.y, ik.max.z, ik.min.x, ik.min.y, ik.min.z}) h.add(formatted("%.1f", v));
            }
        }
    }
}

void addUnit(Hasher& h, const Unit& u, HashScope scope, const Model* current) {
    const bool full = scope == HashScope::Full;
    h.add(full ? u.name : storedName(u.name, "model"));
    addPalette(h, u, scope);
    h.add(u.layerCount());
    for (int i = 0; i < u.layerCount(); ++i) {
        const Model& m = layerOf(u, i, current);
        addVoxels(h, m);
        h.add(full ? m.name : storedName(m.name, "layer"));
        if (full) addTransform(h, m.transform);
        h.add(u.isLayerVisible(i));
    }
    h.add(u.edge);
    h.add(u.grid);
    addSkeleton(h, u, scope);
}

// Compares pointers, not contents: an equal copy of a unit is not found.
int unitPosition(const Stage& s, const std::shared_ptr<Unit>& unit) {
    for (int i = 0; i < s.units.count(); ++i)
        if (s.units.data[i] == unit) return i;
    return -1;
}

void addLayouts(Hasher& h, const Stage& s, HashScope scope) {
    int kept = 0;
    // The count must precede the entries, so the layouts are walked twice. This condition and the
    // skip below must stay in step.
    for (int i = 0; i < s.layouts.count(); ++i) kept += scope == HashScope::Full || unitPosition(s, s.layouts.data[i].unit) >= 0;
    h.add(kept);
    for (int i = 0; i < s.layouts.count(); ++i) {
        const Layout& l = s.layouts.data[i];
        const int index = unitPosition(s, l.unit);
        // A file keeps only the layouts of units on the stage.
        if (scope == HashScope::Stored && index < 0) continue;
        h.add(index);
        const zq::Transform& t = l.transform;
        if (scope == HashScope::Full) {
            addTransform(h, t);
            h.add(l.name);
        } else {
            // "%g" keeps six significant digits, so 0.1 and 0.1000001 hash alike.
            for (float v : {t.pos.x, t.pos.y, t.pos.z, t.rot.x, t.rot.y, t.rot.z, t.scale.x, t.scale.y, t.scale.z})
                h.add(formatted("%g", v));
        }
    }
}

}  // namespace

uint64_t hashLayer(const Model& m) {
    Hasher h;
    addVoxels(h, m);
    addTransform(h, m.transform);
    return h.value();
}

uint64_t hashUnit(const Unit& u, HashScope scope, const Model* current) {
    Hasher h;
    addUnit(h, u, scope, current);
    return h.value();
}

uint64_t hashUnitContent(const Unit& u, const Model* current) {
    Hasher h;
    addPalette(h, u, HashScope::Full);
    h.add(u.layerCount());
    for (int i = 0; i < u.layerCount(); ++i) h.add(hashLayer(layerOf(u, i, current)));
    addSkeleton(h, u, HashScope::Full);
    return h.value();
}

uint64_t hashStage(const Stage& s, HashScope scope, const Unit* shown, const Model* shownCurrent) {
    Hasher h;
    h.add(s.units.count());
    for (int i = 0; i < s.units.count(); ++i) {
        const bool replaced = shown && i == s.unitIndex;
        addUnit(h, replaced ? *shown : *s.units.data[i], scope, replaced ? shownCurrent : nullptr);
    }
    addLayouts(h, s, scope);
    return h.value();
}

uint64_t hashLayouts(const Stage& s) {
    Hasher h;
    addLayouts(h, s, HashScope::Full);
    return h.value();
}

}  // namespace support
