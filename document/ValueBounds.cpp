/*
 * Tests whether a document's numbers lie within the limits and clamps coordinates into them. The
 * stage check covers each unit and layout; the unit check covers layer placements, then walks the
 * bones from the skeleton's root. One value outside makes the whole answer false, while null units
 * and layers are skipped.
 */
#include "document/ValueBounds.h"

#include <algorithm>

#include "document/Bone.h"
#include "document/Stage.h"
#include "document/Unit.h"

namespace {

bool boneTree(const Bone& b) {
    bool within = ValueBounds::bone(b);
    b.children.forEach([&within](const Bone* c) { within = within && boneTree(*c); });
    return within;
}

}  // namespace

bool ValueBounds::bone(const Bone& b) {
    if (!coordinates(b.pos) || !coordinates(b.vec)) return false;
    for (int i = 0; i < b.ik.count(); ++i)
        if (!angles(b.ik.data[i].min) || !angles(b.ik.data[i].max)) return false;
    return true;
}

bool ValueBounds::unit(const Unit& u) {
    for (int k = 0; k < u.layers.count(); ++k)
        if (u.layers.data[k] && !transform(u.layers.data[k]->transform)) return false;
    return boneTree(u.skeleton.root);
}

bool ValueBounds::stage(const Stage& s) {
    for (int i = 0; i < s.units.count(); ++i)
        if (s.units.data[i] && !unit(*s.units.data[i])) return false;
    for (int i = 0; i < s.layouts.count(); ++i)
        if (!transform(s.layouts.data[i].transform)) return false;
    return true;
}

float ValueBounds::clampCoordinate(float v) {
    // Only NaN differs from itself, and std::clamp would pass it through. Infinities end at the
    // limits.
    if (v != v) return 0.0f;
    const float most = float(kMaxCoordinate);
    return std::clamp(v, -most, most);
}

zq::Vec3 ValueBounds::clampCoordinates(const zq::Vec3& v) {
    return zq::Vec3(clampCoordinate(v.x), clampCoordinate(v.y), clampCoordinate(v.z));
}
