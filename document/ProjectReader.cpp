#include "document/ProjectReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/DocumentBudget.h"
#include "document/IOError.h"
#include "document/ValueBounds.h"
#include "document/VoxelCodec.h"

namespace {

using zq::IO::Error;
using zq::IO::Node;

// atoi without its undefined overflow: the value clamped into int.
int toInt(const std::string& s) {
    const long v = std::strtol(s.c_str(), nullptr, 10);
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v);
}

float toReal(const std::string& s) { return float(std::atof(s.c_str())); }

// A real where a position, angle, scale or limit belongs: the convert error
// for NaN and for infinities (written out, or a value beyond float range).
float finite(float v) {
    if (!std::isfinite(v)) Error::raiseConvert();
    return v;
}

const Node& required(const Node* n) {
    if (!n) Error::raiseConvert();
    return *n;
}

// The members called name; each must be a group.
std::vector<Node*> groups(const Node& parent, const char* name) {
    std::vector<Node*> list = parent.children(name);
    for (const Node* n : list)
        if (n->kind != Node::Group) Error::raiseConvert();
    return list;
}

float littleEndianFloat(const char* p) {
    const uint32_t u = uint32_t((unsigned char)p[0]) | uint32_t((unsigned char)p[1]) << 8 |
                       uint32_t((unsigned char)p[2]) << 16 | uint32_t((unsigned char)p[3]) << 24;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// n finite reals from a blob of little-endian floats or from n text items.
void readReals(const Node& e, float* out, int n) {
    if (e.kind == Node::Blob) {
        if (e.length < 4 * n) Error::raiseConvert();
        for (int i = 0; i < n; ++i) out[i] = finite(littleEndianFloat(e.data + 4 * i));
        return;
    }
    if (e.kind != Node::Text) Error::raiseConvert();
    const std::vector<std::string> items = e.items();
    if (int(items.size()) < n) Error::raiseConvert();
    for (int i = 0; i < n; ++i) out[i] = finite(toReal(items[size_t(i)]));
}

std::vector<int> readInts(const Node& e) {
    if (e.kind != Node::Text) Error::raiseConvert();
    std::vector<int> out;
    for (const std::string& s : e.items()) out.push_back(toInt(s));
    return out;
}

void readSize(const Node& e, int size[3]) {
    for (int a = 0; a < 3; ++a) size[a] = toInt(e.item(a));
}

void readTransform(const Node& e, zq::Transform& t) {
    float v[9];
    readReals(e, v, 9);
    t.pos = zq::Vec3(v[0], v[1], v[2]);
    t.rot = zq::Vec3(v[3], v[4], v[5]);
    t.scale = zq::Vec3(v[6], v[7], v[8]);
    if (!ValueBounds::transform(t)) Error::raiseConvert();
}

zq::Material entryColor(const char* p, bool alpha) {
    const auto b = [&](int k) { return float((unsigned char)p[k]) / 255.0f; };
    return zq::Material{b(0), b(1), b(2), alpha ? b(3) : 1.0f, {0, 0, 0, 0, 0}};
}

void readPalette(const Node& unitGroup, Unit& unit) {
    const Node& pal = required(unitGroup.child("palette"));
    int n = 0, stride = 4;
    const char* bytes = nullptr;
    if (pal.kind == Node::Group) {
        n = toInt(required(pal.child("size")).item(0));
        const Node& cols = required(pal.child("cols"));
        if (cols.kind != Node::Blob || n < 1) Error::raiseConvert();
        stride = cols.length / n == 3 ? 3 : 4;
        if (int64_t(stride) * n > cols.length) Error::raiseConvert();
        bytes = cols.data;
    } else if (pal.kind == Node::Blob) {
        n = pal.length / 4;
        bytes = pal.data;
    } else {
        Error::raiseConvert();
    }
    unit.palette.reset(n > 128 ? n : 128);
    for (int i = 0; i < n; ++i) unit.palette.data[i] = entryColor(bytes + stride * i, stride == 4);
}

void readLayer(const Node& g, Model& m, bool& visible, Unit& unit, int size[3], const std::string& version) {
    if (const Node* opt = g.child("option")) {
        if (opt->kind != Node::Text && opt->count() > 0) Error::raiseConvert();
        for (const std::string& word : opt->items()) {
            if (word == "edge") unit.edge = true;
            if (word == "grid") unit.grid = true;
            if (word == "hidden") visible = false;
        }
    }
    m.name = required(g.child("name")).item(0);
    if (const Node* s = g.child("size")) readSize(*s, size);
    zq::Transform t;
    if (const Node* tr = g.child("trns")) readTransform(*tr, t);
    m.transform = t;

    checkLayerSize(size);
    m.clear(size);
    readLayerEntries(m.state, m.color, size, version, g.child("bin0"), g.child("bin1"));
}

// The preorder list of the bones made so far, kept current as bones are
// added. A new bone is its parent's last child (the skeleton starts empty and
// nothing is removed), so it goes right after the parent's subtree. A parent
// on the path from the root to the last bone in preorder - every parent, in
// files written in preorder - has its subtree end at the list's end: the bone
// is appended. Any other parent's subtree is found by walking on from it
// while the bones lie deeper.
class PreorderList {
public:
    explicit PreorderList(Bone& root) : order{{&root, 0}}, lastPath{0} {}

    int count() const { return int(order.size()); }

    // A new last child of the bone at preorder index p.
    Bone* add(int p, const zq::Vec3& pos, const zq::Vec3& vec, const char* name) {
        const Entry parent = order[size_t(p)];
        Entry child{parent.bone->addChild(pos, vec, name), parent.depth + 1};
        const size_t d = size_t(parent.depth);
        if (d < lastPath.size() && lastPath[d] == p) {
            lastPath.resize(d + 1);
            lastPath.push_back(count());
            order.push_back(child);
            return child.bone;
        }
        size_t at = size_t(p) + 1;
        while (at < order.size() && order[at].depth > parent.depth) ++at;
        order.insert(order.begin() + ptrdiff_t(at), child);
        // The last bone stays last; its path's indices past the insertion move on.
        for (int& i : lastPath)
            if (size_t(i) >= at) ++i;
        return child.bone;
    }

private:
    struct Entry {
        Bone* bone;
        int depth;  // the root is 0
    };
    std::vector<Entry> order;
    std::vector<int> lastPath;  // preorder indices of the path from the root to the last bone
};

void readBones(const Node& unitGroup, Unit& unit) {
    Skeleton& sk = unit.skeleton;
    sk.reset();
    const std::vector<Node*> list = groups(unitGroup, "bone");
    if (int(list.size()) > maxBones) Error::raiseLimit();
    PreorderList preorder(sk.root);
    const int layers = unit.layers.count();
    for (size_t b = 0; b < list.size(); ++b) {
        const Node& g = *list[b];
        float v[6];
        readReals(required(g.child("vecs")), v, 6);
        const zq::Vec3 pos(v[0], v[1], v[2]), vec(v[3], v[4], v[5]);
        if (!ValueBounds::coordinates(pos) || !ValueBounds::coordinates(vec)) Error::raiseConvert();
        const int parent = toInt(required(g.child("link")).item(0));
        const std::string name = required(g.child("name")).item(0);
        std::vector<int> refs;
        const Node* refNode = g.child("refs");
        if (refNode) refs = readInts(*refNode);
        for (int r : refs)
            if (r < 0 || r >= layers) Error::raiseConvert();

        Bone* bone = &sk.root;
        if (b == 0) {
            sk.root.name = name;
            sk.root.pos = pos;
            sk.root.vec = vec;
            sk.root.parent = nullptr;
        } else {
            if (parent < 0 || parent >= preorder.count()) Error::raiseConvert();
            bone = preorder.add(parent, pos, vec, name.c_str());
        }
        if (refNode) {
            bone->refs.resize(0, nullptr);
            bone->refs.append(refs.data(), int(refs.size()));
        }
        // The root's IK limits are not read.
        const std::vector<Node*> iks = b > 0 ? groups(g, "ik") : std::vector<Node*>();
        if (!iks.empty()) {
            bone->ik.resize(0, nullptr);
            for (const Node* ig : iks) {
                Bone::IK ik;
                ik.lock = toInt(required(ig->child("lock")).item(0)) > 0;
                float l[6];
                readReals(required(ig->child("limi")), l, 6);
                ik.max = zq::Vec3(l[0], l[1], l[2]);
                ik.min = zq::Vec3(l[3], l[4], l[5]);
                bone->ik.append(&ik, 1);
            }
        }
        sk.initialized = 1;
    }
}

void readUnit(const Node& g, Unit& unit, int size[3], const std::string& version) {
    unit.edge = false;
    unit.grid = false;
    unit.name = required(g.child("name")).item(0);
    // Any finite display scale is read: where it is used, it is clamped.
    if (const Node* d = g.child("dscl")) unit.dscl = finite(toReal(d->item(0)));
    if (const Node* s = g.child("size")) readSize(*s, size);
    readPalette(g, unit);

    const std::vector<Node*> models = groups(g, "model");
    if (int(models.size()) > Unit::kMaxLayers) Error::raiseLimit();
    std::vector<char> visible(models.size(), 1);
    for (size_t k = 0; k < models.size(); ++k) {
        if (k > 0) unit.addLayer(-1);
        bool v = true;
        readLayer(*models[k], *unit.layers.data[k], v, unit, size, version);
        visible[k] = v;
    }
    for (size_t k = 0; k < models.size(); ++k) unit.setLayerVisible(int(k), visible[k] != 0);

    if (version == "0.3" || version == "1.0") readBones(g, unit);
}

void readLayout(const Node& g, Stage& stage) {
    const int index = toInt(required(g.child("unit")).item(0));
    if (index < 0 || index >= stage.units.count()) Error::raiseConvert();
    const Node& trns = required(g.child("trns"));
    stage.insertLayout(-1);
    Layout& l = *stage.layout(stage.layouts.count() - 1);
    l.unit = stage.units.data[index];
    readTransform(trns, l.transform);
}

// The size of a (size) entry as the read will take it; entries the read
// rejects leave the size as it is. Axes are clamped so that products of
// three stay far inside 64 bits.
void sizeFrom(const Node* e, int size[3]) {
    if (!e || e->kind != Node::Text) return;
    const std::vector<std::string> items = e->items();
    if (items.size() < 3) return;
    for (int a = 0; a < 3; ++a) size[a] = std::clamp(toInt(items[size_t(a)]), 0, 1 << 20);
}

// The extents of the layer a new unit starts with (Model::clear).
constexpr int kNewLayerSize[3] = {48, 48, 48};

// What the document's units, layers, merged models, bones and layouts will
// hold before their meshes, from the entries alone, without allocating any
// of it. Entries the read proper rejects count as nothing here.
int64_t entriesCost(const Node& root, bool withBones) {
    DocumentBudget cost(0);
    int size[3] = {48, 48, 48};
    for (const Node* u : root.children()) {
        if (u->kind != Node::Group || u->name != "unit") continue;
        cost.addUnit();
        sizeFrom(u->child("size"), size);
        // A palette holds at most an entry per 4 bytes of its blob, or per 3
        // bytes of a group's colours, and never fewer than 128.
        int entries = 0;
        if (const Node* pal = u->child("palette")) {
            const Node* cols = pal->kind == Node::Group ? pal->child("cols") : pal;
            if (cols && cols->kind == Node::Blob) entries = cols->length / (cols == pal ? 4 : 3);
        }
        cost.add(int64_t(std::max(entries, 128)) * int64_t(sizeof(zq::Material)));
        int models = 0, first[3] = {0, 0, 0};
        for (const Node* m : u->children()) {
            if (m->name == "bone" && withBones) cost.add(DocumentBudget::kBoneBytes);
            if (m->kind != Node::Group || m->name != "model") continue;
            sizeFrom(m->child("size"), size);
            cost.addLayer(size);
            if (models++ == 0) std::copy(size, size + 3, first);
        }
        // A unit without a layer group keeps the default layer it is made with.
        if (models == 0) cost.addLayer(kNewLayerSize);
        // More than one layer: the merged model has grids of its own.
        if (models > 1) cost.addLayer(first);
    }
    cost.add(int64_t(root.children("layout").size()) * DocumentBudget::kLayoutBytes);
    return cost.used();
}

}  // namespace

bool readDocument(zq::IO::Reader& reader, Stage& stage, int64_t allowed) {
    stage.reset();
    const Node& root = reader.root();
    const std::string version = required(root.child(".zvr")).item(0);
    const int64_t cost = entriesCost(root, version == "0.3" || version == "1.0");
    if (cost > allowed) Error::raiseBudget(cost);
    int size[3] = {48, 48, 48};
    const std::vector<Node*> units = groups(root, "unit");
    for (size_t i = 0; i < units.size(); ++i) {
        if (i > 0) stage.addUnit(-1);
        readUnit(*units[i], *stage.units.data[i], size, version);
    }
    for (const Node* g : groups(root, "layout")) readLayout(*g, stage);
    return true;
}
