/*
 * Turns a stage into project entries in one pass: bounds are checked first, then come the version
 * entries, the units in list order and the layouts, which name their unit by its position in that
 * list. Each unit's layers are all encoded before its group is opened, so a layer that cannot be
 * encoded stops the write between groups. Units written earlier stay in the writer then, so a
 * false result means its content must be discarded.
 */
#include "document/ProjectWriter.h"

#include <cstring>
#include <string>
#include <vector>

#include "document/ValueBounds.h"
#include "document/VoxelCodec.h"

namespace {

using zq::Mem1;
using zq::IO::Writer;

// A float colour channel as a byte: clamp to 0..1 (NaN counts as 0), round.
unsigned char channelByte(float c) {
    double v = c;
    // Written as a negated test so that NaN, for which every comparison is false, also lands on 0.
    // Without it the cast below would be undefined. A channel of 0.5 gives 127.5 + 0.5 = 128.
    if (!(v > 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    return (unsigned char)(v * 255.0 + 0.5);
}

// The name as the reader will see it: a line feed would end the entry and an
// empty text has no item, so both are replaced.
std::string storableName(const std::string& name, const char* fallback) {
    std::string s(name.c_str());  // text stops at a NUL byte when formatted
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s.empty() ? std::string(fallback) : s;
}

bool usedByAnyLayer(const Unit& unit, int i) {
    for (int k = 0; k < unit.layers.count(); ++k) {
        const Model& m = *unit.layers.data[k];
        // Indices past the end of usedColors count as unused, so callers may ask about any
        // non-negative index.
        if (i < m.usedColors.count() && m.usedColors.data[i]) return true;
    }
    return false;
}

// 1 + the highest entry that is not white or is used by a layer.
int storedPaletteCount(const Unit& unit) {
    const int n = unit.palette.count();
    int last = -1;
    for (int i = 0; i < n; ++i) {
        const zq::Material& m = unit.palette.data[i];
        // White is judged on the rounded bytes that would be stored, so 0.999 (254.7, rounded to
        // 255) still counts as white.
        if (channelByte(m.r) != 255 || channelByte(m.g) != 255 || channelByte(m.b) != 255) last = i;
    }
    // Searching from the top means the first hit is the highest used index, and indices at or
    // below last cannot raise the count. With the last coloured entry at 5 and a layer using 9,
    // the result is 10.
    for (int i = Model::kUsedColors - 1; i > last; --i)
        if (usedByAnyLayer(unit, i)) {
            last = i;
            break;
        }
    return last + 1;
}

void writePalette(Writer& w, const Unit& unit) {
    const int n = storedPaletteCount(unit);
    std::string bytes(size_t(4 * n), '\0');
    for (int i = 0; i < n; ++i) {
        // A used index past the palette's end is white, as it is drawn.
        zq::Material m{1, 1, 1, 1, {0, 0, 0, 0, 0}};
        if (i < unit.palette.count()) m = unit.palette.data[i];
        bytes[4 * i] = char(channelByte(m.r));
        bytes[4 * i + 1] = char(channelByte(m.g));
        bytes[4 * i + 2] = char(channelByte(m.b));
        bytes[4 * i + 3] = char(channelByte(m.a));
    }
    // Written even when n is 0, because the reader demands a palette entry in every unit. It takes
    // the entry count as the blob length divided by 4.
    w.writeBlob("palette", bytes.data(), n * 4);
}

// One layer's encoded grids, held between the encoding pass and the writing pass of writeUnit. The
// two buffers are written only when kind is Stored.
struct LayerPayload {
    LayerEncode kind = LayerEncode::Empty;
    Mem1<unsigned char> bin0, bin1;
};

bool encodeLayer(const Model& m, LayerPayload& out) {
    out.kind = writeLayerEntries(m.state, m.color, out.bin0, out.bin1);
    return out.kind != LayerEncode::Unencodable;
}

// The edge and grid flags belong to the unit but are repeated in each layer's words; the reader
// sets them on the unit when any layer has them. Only hidden is per layer, and a layer without a
// visible slot counts as shown. An edged unit with a hidden layer gives "edge,hidden".
std::string optionWords(const Unit& unit, int layer) {
    std::string s;
    auto add = [&](const char* word) {
        if (!s.empty()) s += ',';
        s += word;
    };
    if (unit.edge) add("edge");
    if (unit.grid) add("grid");
    if (layer < unit.visible.count() && !unit.visible.data[layer]) add("hidden");
    return s;
}

bool sameSize(const int* a, const int* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

void writeBones(Writer& w, Unit& unit) {
    Mem1<Bone*> bones = unit.skeleton.bones();
    if (bones.count() <= 1) return;
    // Must follow the same order as bones: the reader resolves each link among the bones it has
    // already made, so a parent has to come before its children.
    Mem1<int> parents = unit.skeleton.parentIndices();
    for (int b = 0; b < bones.count(); ++b) {
        const Bone& bone = *bones.data[b];
        auto g = w.beginGroup("bone");
        w.writeText("name", "%s", storableName(bone.name, "bone").c_str());
        w.writeValue("link", "%d", &parents.data[b]);
        const float vecs[6] = {bone.pos.x, bone.pos.y, bone.pos.z, bone.vec.x, bone.vec.y, bone.vec.z};
        w.writeArray("vecs", "%.1f", vecs, 6);
        if (bone.refs.count() > 0) w.writeArray("refs", "%d", bone.refs.data, bone.refs.count());
        for (int k = 0; k < bone.ik.count(); ++k) {
            const Bone::IK& ik = bone.ik.data[k];
            auto gi = w.beginGroup("ik");
            w.writeRaw("lock", ik.lock ? "1" : "0");
            // The maximum goes first, as the reader takes the first three numbers as max and the
            // last three as min.
            const float limi[6] = {ik.max.x, ik.max.y, ik.max.z, ik.min.x, ik.min.y, ik.min.z};
            w.writeArray("limi", "%.1f", limi, 6);
        }
    }
}

bool writeUnit(Writer& w, Unit& unit) {
    const int layers = unit.layers.count();
    std::vector<LayerPayload> payloads(size_t(layers > 0 ? layers : 0));
    for (int j = 0; j < layers; ++j)
        if (!encodeLayer(*unit.layers.data[j], payloads[size_t(j)])) return false;

    auto g = w.beginGroup("unit");
    w.writeText("name", "%s", storableName(unit.name, "model").c_str());
    // Mirrors the size the reader will hold at each point. It starts as the first layer's size, so
    // that layer never writes its own. For layers of 32, 32, 16 and 16 per axis, the unit stores
    // 32 and only the third layer adds a size.
    int inForce[3] = {48, 48, 48};
    if (layers > 0) std::memcpy(inForce, unit.layers.data[0]->size, sizeof inForce);
    w.writeArray("size", "%d", inForce, 3);
    writePalette(w, unit);
    for (int j = 0; j < layers; ++j) {
        const Model& m = *unit.layers.data[j];
        auto gm = w.beginGroup("model");
        const std::string option = optionWords(unit, j);
        if (!option.empty()) w.writeText("option", "%s", option.c_str());
        w.writeText("name", "%s", storableName(m.name, "layer").c_str());
        if (!sameSize(m.size, inForce)) {
            w.writeArray("size", "%d", m.size, 3);
            std::memcpy(inForce, m.size, sizeof inForce);
        }
        const LayerPayload& p = payloads[size_t(j)];
        // A layer of kind Empty gets no grid entries; Unencodable has already returned above.
        if (p.kind == LayerEncode::Stored) {
            w.writeBlob("bin0", p.bin0.data, p.bin0.count());
            w.writeBlob("bin1", p.bin1.data, p.bin1.count());
        }
    }
    writeBones(w, unit);
    return true;
}

// Compares the pointers, not the contents: two units with equal data remain distinct.
int unitPosition(const Stage& stage, const std::shared_ptr<Unit>& unit) {
    for (int i = 0; i < stage.units.count(); ++i)
        if (stage.units.data[i] == unit) return i;
    return -1;
}

}  // namespace

bool writeDocument(Writer& writer, const Stage& stage) {
    // The reader refuses such a file as damaged: it is not written.
    if (!ValueBounds::stage(stage)) return false;
    // The reader requires this entry and picks by its value whether bones are read.
    writer.writeText(".zvr", "%s", "1.0");
    writer.writeText(".env", "%s", "win 0.10.5");
    for (int i = 0; i < stage.units.count(); ++i)
        if (!writeUnit(writer, *stage.units.data[i])) return false;
    for (int i = 0; i < stage.layouts.count(); ++i) {
        const Layout& l = stage.layouts.data[i];
        // No unit is skipped in the loop above, so this position equals the index the reader gives
        // the unit.
        int index = unitPosition(stage, l.unit);
        if (index < 0) continue;
        auto g = writer.beginGroup("layout");
        writer.writeValue("unit", "%d", &index);
        const zq::Transform& t = l.transform;
        const float trns[9] = {t.pos.x, t.pos.y, t.pos.z, t.rot.x, t.rot.y, t.rot.z, t.scale.x, t.scale.y, t.scale.z};
        writer.writeArray("trns", "%g", trns, 9);
    }
    return true;
}
