#include "export/FiniteExport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "document/Stage.h"
#include "document/Unit.h"
#include "document/ValueBounds.h"
#include "export/ExportFormat.h"
#include "zq/Format.h"

namespace {

double largest(const zq::Vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
double smallest(const zq::Vec3& v) { return std::min({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// Whether the placement turns by quarter turns only.
bool quarterTurns(const zq::Transform& t) {
    for (float a : {t.rot.x, t.rot.y, t.rot.z})
        if (std::fmod(double(a), 90.0) != 0.0) return false;
    return true;
}

// How much a placement shrinks the axis step of what it places.
double stepFactor(const zq::Transform& t) { return smallest(t.scale) / (quarterTurns(t) ? 1.0 : std::sqrt(3.0)); }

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

// The unit's smallest axis step between distinct vertices (FiniteExport.h).
double unitStep(const Unit& unit) {
    double step = 1.0;
    for (int i = 0; i < unit.layers.count(); ++i) step = std::min(step, stepFactor(unit.layers.data[i]->transform));
    return step;
}

bool weighsToBones(const Unit& unit, const ExportFormat& format) {
    return format.squaresLengths && const_cast<Skeleton&>(unit.skeleton).bones().count() >= 2;
}

// The range of a document of the reach and step.
ExportSizeRange sizes(double reach, double step, double quantum, bool squares) {
    // The largest number written: finite, or with its square three times over.
    const double most = squares ? std::sqrt(double(FLT_MAX) / 12.0) : double(FLT_MAX);
    ExportSizeRange r;
    r.max = std::max(0.0, most - ValueBounds::kMaxCoordinate) / (4.0 * reach);
    const double finest = squares ? std::max(quantum, std::sqrt(double(FLT_MIN))) : quantum;
    r.min = step > 0 ? finest / step : HUGE_VAL;
    return r;
}

}  // namespace

ExportSizeRange unitExportSizes(const Unit& unit, const ExportFormat& format) {
    return sizes(unitReach(unit), unitStep(unit), format.quantum, weighsToBones(unit, format));
}

ExportSizeRange stageExportSizes(const Stage& stage, const ExportFormat& format) {
    double reach = 0.0, step = 1.0;
    for (int i = 0; i < stage.layouts.count(); ++i) {
        const Layout& l = stage.layouts.data[i];
        if (!l.unit) continue;
        reach = std::max(reach, largest(l.transform.pos) + 3.0 * largest(l.transform.scale) * unitReach(*l.unit));
        step = std::min(step, stepFactor(l.transform) * unitStep(*l.unit));
    }
    return sizes(std::max(reach, 1.0), step, format.quantum, false);
}

std::string exportSizeRefusal(double size, const ExportSizeRange& range) {
    if (!(size > 0.0) || !std::isfinite(size)) return "size not above 0";
    if (size > range.max) return zq::textf("too large (max %.2g)", range.max);
    if (size < range.min) return zq::textf("too small (min %.2g)", range.min);
    return std::string();
}
