// Layout.cpp - filling in a placement, and the placement's matrix.
#include "document/Layout.h"

#include <cmath>

#include "document/Unit.h"

void Layout::assign(std::shared_ptr<Unit> u, const zq::Transform& t, const std::string& n) {
    unit = std::move(u);
    transform = t;
    name = n;
}

// The box is read only once a unit is known to exist. With min.y -2.5, scale 1 and position 0,
// Exact gives 2.5 and Whole gives 2, as ceil(-2.5) is -2.
zq::Transform liftedTransform(const Layout& layout, LayoutLift lift) {
    zq::Transform t = layout.transform;
    if (!layout.unit) return t;
    const float minY = getUnitBox(*layout.unit).min.y;
    switch (lift) {
        case LayoutLift::Exact: t.pos.y = float(t.pos.y - double(minY) * t.scale.y); break;
        case LayoutLift::Whole: t.pos.y = float(t.pos.y - std::ceil(double(minY) * t.scale.y)); break;
        // Rounding to float first can change the ceiling: 0.1f times 10 is just above 1 in double
        // (ceiling 2) but exactly 1 in float.
        case LayoutLift::WholeSingle: t.pos.y = t.pos.y - std::ceil(minY * t.scale.y); break;
    }
    return t;
}

zq::Mat layoutScaleMatrix(const zq::Transform& t) {
    zq::Mat m = zq::eyeMat(4, 4);
    m(0, 0) = t.scale.x;
    m(1, 1) = t.scale.y;
    m(2, 2) = t.scale.z;
    return m;
}

// Takes t.pos as given, so any lift must already be in t. Scale stands on the right to act along
// the unit's own axes, before rotation.
zq::Mat layoutPlacement(const zq::Transform& t) { return zq::mulPoseMat(t.getPose(), layoutScaleMatrix(t)); }
