#include "export/FiniteExport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "document/Stage.h"
#include "document/Unit.h"
#include "document/ValueBounds.h"

namespace {

double largest(const zq::Vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// Whether the largest number written, four times reach times size plus an
// unscaled translation, stays finite in single precision also when
// multiplied by another such number (twice, summed).
bool withinFloats(double reach, double size) {
    const double most = 4.0 * reach * std::fabs(size) + ValueBounds::kMaxCoordinate;
    return std::isfinite(size) && 2.0 * most * most < double(FLT_MAX);
}

// What the unit reaches before the scaling (FiniteExport.h).
double unitReach(const Unit& unit) {
    const UnitBox box = getUnitBox(unit);
    double far = std::max(largest(box.min), largest(box.max));
    double scale = 1.0;
    for (int i = 0; i < unit.layers.count(); ++i) scale = std::max(scale, largest(unit.layers.data[i]->transform.scale));
    // bones() only reads the skeleton.
    const zq::Mem1<Bone*> bones = const_cast<Skeleton&>(unit.skeleton).bones();
    for (int i = 0; i < bones.count(); ++i)
        far = std::max({far, largest(bones.data[i]->headTail(false)), largest(bones.data[i]->headTail(true))});
    return far + 512.0 * scale;
}

// What the stage reaches before the scaling (FiniteExport.h).
double stageReach(const Stage& stage) {
    double far = 0.0;
    for (int i = 0; i < stage.layouts.count(); ++i) {
        const Layout& l = stage.layouts.data[i];
        if (!l.unit) continue;
        far = std::max(far, largest(l.transform.pos) + 3.0 * largest(l.transform.scale) * unitReach(*l.unit));
    }
    return far;
}

}  // namespace

bool unitExportFinite(const Unit& unit, double size) { return withinFloats(unitReach(unit), size); }

bool stageExportFinite(const Stage& stage, double size) { return withinFloats(stageReach(stage), size); }
