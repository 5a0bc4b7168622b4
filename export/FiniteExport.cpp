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

// Whether the placement turns by quarter turns only.
bool quarterTurns(const zq::Transform& t) {
    for (float a : {t.rot.x, t.rot.y, t.rot.z})
        if (std::fmod(double(a), 90.0) != 0.0) return false;
    return true;
}

// How much a placement shrinks the axis step of what it places: its
// smallest scale, over the square root of 3 where it turns by other than
// quarter turns. A zero scale flattens its axis: the vertices it would part
// are one in the document too, so it asks for no step, and a placement with
// every scale zero asks for none at all (HUGE_VAL).
double stepFactor(const zq::Transform& t) {
    double s = HUGE_VAL;
    for (float v : {t.scale.x, t.scale.y, t.scale.z})
        if (v != 0.0f) s = std::min(s, std::fabs(double(v)));
    return s / (quarterTurns(t) ? 1.0 : std::sqrt(3.0));
}

// What an export writes, before the voxel size: its reach and its step
// (FiniteExport.h); a step of HUGE_VAL where nothing written has extent.
struct Written {
    double reach = 0.0, step = HUGE_VAL;
};

bool hasFaces(const Model& m) { return m.mesh && m.mesh->triangleCount() > 0; }

// The farthest coordinate of the model's grid corners through its placement.
double farCorner(const Model& m) {
    const UnitBox box = getModelBox(m);
    return std::max(largest(box.min), largest(box.max));
}

// The unit's visible layers, each through its own placement, lifted onto
// the ground by the lowest point of all its layers (hidden ones too, as the
// writers lift it), with its bones where the export writes them.
Written placedLayers(const Unit& unit, bool withBones) {
    Written w;
    double far = std::fabs(double(getUnitBox(unit).min.y));
    double scale = 1.0;
    for (int i = 0; i < unit.layers.count(); ++i) {
        const Model& m = *unit.layers.data[i];
        if (!unit.isLayerVisible(i) || !hasFaces(m)) continue;
        far = std::max(far, farCorner(m));
        scale = std::max(scale, largest(m.transform.scale));
        w.step = std::min(w.step, stepFactor(m.transform));
    }
    if (withBones) {
        // bones() only reads the skeleton.
        const zq::Mem1<Bone*> bones = const_cast<Skeleton&>(unit.skeleton).bones();
        for (int i = 0; i < bones.count(); ++i)
            far = std::max({far, largest(bones.data[i]->headTail(false)), largest(bones.data[i]->headTail(true))});
    }
    w.reach = far + 512.0 * scale;
    return w;
}

// The unit's merged model through its own placement: its visible layers in
// the grid of the first, without their placements.
Written mergedModel(const Unit& unit) {
    Written w;
    if (!unit.merged || !hasFaces(*unit.merged)) return w;
    const Model& m = *unit.merged;
    w.reach = farCorner(m) + 512.0 * std::max(1.0, largest(m.transform.scale));
    w.step = stepFactor(m.transform);
    return w;
}

bool weighsToBones(const Unit& unit, const ExportFormat& format) {
    return format.squaresLengths && const_cast<Skeleton&>(unit.skeleton).bones().count() >= 2;
}

// The range of what is written.
ExportSizeRange sizes(const Written& w, double quantum, bool squares) {
    // The largest number written: finite, or with its square three times over.
    const double most = squares ? std::sqrt(double(FLT_MAX) / 12.0) : double(FLT_MAX);
    ExportSizeRange r;
    r.max = std::max(0.0, most - ValueBounds::kMaxCoordinate) / (4.0 * std::max(w.reach, 1.0));
    const double finest = squares ? std::max(quantum, std::sqrt(double(FLT_MIN))) : quantum;
    r.min = finest / w.step;
    return r;
}

}  // namespace

ExportSizeRange unitExportSizes(const Unit& unit, const ExportFormat& format) {
    const Written w = format.placesLayers ? placedLayers(unit, true) : mergedModel(unit);
    return sizes(w, format.quantum, weighsToBones(unit, format));
}

ExportSizeRange stageExportSizes(const Stage& stage, const ExportFormat& format) {
    Written w;
    for (int i = 0; i < stage.layouts.count(); ++i) {
        const Layout& l = stage.layouts.data[i];
        if (!l.unit) continue;
        const Written layers = placedLayers(*l.unit, false);
        w.reach = std::max(w.reach, largest(l.transform.pos) + 3.0 * largest(l.transform.scale) * layers.reach);
        w.step = std::min(w.step, stepFactor(l.transform) * layers.step);
    }
    return sizes(w, format.quantum, false);
}

std::string exportSizeRefusal(double size, const ExportSizeRange& range) {
    if (!(size > 0.0) || !std::isfinite(size)) return "size not above 0";
    if (size > range.max) return zq::textf("too large (max %.2g)", range.max);
    if (size < range.min) return zq::textf("too small (min %.2g)", range.min);
    return std::string();
}
