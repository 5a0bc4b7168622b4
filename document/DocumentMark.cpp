/*
 * Flattens a stage into one byte string and a list of weak layer pointers, so two states compare
 * without holding voxels. The of() pass walks units, then layouts, while a Recorder appends values
 * and collects layers. The bytes carry no labels, so their meaning rests on the order of the
 * appends.
 */
#include "document/DocumentMark.h"

#include <type_traits>

#include "document/Stage.h"

namespace {

class Recorder {
public:
    std::string& out;

    // Copies the value's bytes as they lie in memory, so a float 0.0 and -0.0 count as different.
    template <class T>
    void raw(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void text(const std::string& s) {
        // The length goes first to keep neighbouring strings apart: "ab", "c" and "a", "bc" would
        // otherwise record the same bytes.
        raw(s.size());
        out += s;
    }
    void vec(const zq::Vec3& v) {
        raw(v.x);
        raw(v.y);
        raw(v.z);
    }

    // A bone, then its children in order: the tree's shape is kept too.
    void bone(const Bone& b) {
        text(b.name);
        vec(b.pos);
        vec(b.vec);
        raw(b.refs.count());
        for (int i = 0; i < b.refs.count(); ++i) raw(b.refs.data[i]);
        raw(b.ik.count());
        for (int i = 0; i < b.ik.count(); ++i) {
            const Bone::IK& ik = b.ik.data[i];
            raw(ik.lock);
            vec(ik.min);
            vec(ik.max);
        }
        raw(b.children.used);
        b.children.forEach([this](const Bone* child) { bone(*child); });
    }

    void unit(const Unit& u, std::vector<std::weak_ptr<const Model>>& layers) {
        text(u.name);
        raw(u.edge);
        raw(u.grid);
        // The palette as the file stores it: bytes.
        raw(u.palette.count());
        for (int i = 0; i < u.palette.count(); ++i) raw(paletteColor(u.palette, i));
        raw(u.layers.count());
        for (int i = 0; i < u.layers.count(); ++i) {
            const Model& m = *u.layers.data[i];
            layers.push_back(u.layers.data[i]);
            text(m.name);
            raw(m.size);
            // A layer past the end of the visible list is recorded as hidden.
            raw(i < u.visible.count() && u.visible.data[i]);
        }
        raw(u.skeleton.initialized);
        bone(u.skeleton.root);
    }
};

}  // namespace

DocumentMark DocumentMark::of(const Stage& stage, const Unit* edited) {
    DocumentMark mark;
    Recorder r{mark.values};
    const int n = stage.units.count();
    r.raw(n);
    for (int i = 0; i < n; ++i) {
        const Unit& u = (edited && i == stage.unitIndex) ? *edited : *stage.units.data[i];
        r.unit(u, mark.layers);
    }
    r.raw(stage.layouts.count());
    for (int i = 0; i < stage.layouts.count(); ++i) {
        const Layout& l = stage.layouts.data[i];
        // Stays -1 when the stage does not hold the layout's unit. The search compares the stage's
        // own pointers, not `edited`, so a layout of the unit being edited still finds its index.
        int placed = -1;
        for (int k = 0; k < n && placed < 0; ++k)
            if (stage.units.data[k] == l.unit) placed = k;
        r.raw(placed);
        r.vec(l.transform.pos);
        r.vec(l.transform.rot);
        r.vec(l.transform.scale);
    }
    return mark;
}

bool DocumentMark::operator==(const DocumentMark& other) const {
    if (values != other.values || layers.size() != other.layers.size()) return false;
    // Neither pointer ordering before the other means both share one owner; this also works on
    // expired pointers, where lock() would return null.
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].owner_before(other.layers[i]) || other.layers[i].owner_before(layers[i])) return false;
    return true;
}
