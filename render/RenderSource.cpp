/*
 * Records document state as three flat lists and compares the lists. Objects, numbers and line
 * flags are appended in a fixed walk over the unit or stage, so two records match only when the
 * same walk met the same things in the same order. Scene and line comparisons are separate, which
 * lets a caller tell a changed outline from a changed scene.
 */
#include "render/RenderSource.h"

#include <bit>

#include "document/Stage.h"
#include "document/Unit.h"

namespace {

// Whether two weak references name the same object (or both none): owner
// equality, which holds even after the object is gone.
bool sameObject(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// Comparing bits makes the match exact: a NaN equals itself, while 0 and -0 count as different.
void RenderSource::addNumber(float v) { numbers.push_back(std::bit_cast<std::uint32_t>(v)); }

void RenderSource::addPalette(const Unit& unit) {
    for (int i = 0; i < unit.palette.count(); ++i) {
        const zq::Material& m = unit.palette.data[i];
        for (float v : {m.r, m.g, m.b, m.a}) addNumber(v);
        for (float v : m.params) addNumber(v);
    }
}

void RenderSource::addLineFlags(const Unit& unit) {
    lines.push_back(unit.edge ? 1 : 0);
    lines.push_back(unit.grid ? 1 : 0);
}

RenderSource RenderSource::ofUnit(int step, const std::shared_ptr<Unit>& unit) {
    RenderSource r;
    r.valid = true;
    r.step = step;
    r.addObject(unit);
    // A null unit still gives a valid record, holding one empty reference.
    if (!unit) return r;
    for (int i = 0; i < unit->layers.count(); ++i) {
        r.addObject(unit->layers.data[i]);
        r.addNumber(unit->isLayerVisible(i) ? 1.0f : 0.0f);
    }
    r.addPalette(*unit);
    r.addLineFlags(*unit);
    return r;
}

RenderSource RenderSource::ofStage(int step, const Stage& stage) {
    RenderSource r;
    r.valid = true;
    r.step = step;
    for (int i = 0; i < stage.units.count(); ++i) {
        const std::shared_ptr<Unit>& unit = stage.units.data[i];
        // Recorded before the null check, so an empty slot keeps its place in the list.
        r.addObject(unit);
        if (!unit) continue;
        r.addObject(unit->merged);
        r.addPalette(*unit);
    }
    for (int i = 0; i < stage.layouts.count(); ++i) {
        const Layout& layout = stage.layouts.data[i];
        r.addObject(layout.unit);
        const zq::Transform& t = layout.transform;
        for (const zq::Vec3& v : {t.pos, t.rot, t.scale})
            for (float c : {v.x, v.y, v.z}) r.addNumber(c);
        // Flags are taken per layout, so a unit that no layout places adds no lines.
        if (layout.unit) r.addLineFlags(*layout.unit);
    }
    return r;
}

bool RenderSource::sameScene(const RenderSource& other) const {
    // A default record fails here even against itself, which forces a first build.
    if (!valid || !other.valid || step != other.step || numbers != other.numbers) return false;
    if (objects.size() != other.objects.size()) return false;
    for (size_t i = 0; i < objects.size(); ++i)
        if (!sameObject(objects[i], other.objects[i])) return false;
    return true;
}
