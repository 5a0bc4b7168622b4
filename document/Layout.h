// Layout.h - one placement of a unit on the stage, and the matrix that
// places it.
//
// The unit is shared: copying a layout copies the pointer, the transform with
// its three flags and the name.
//
// A layout's position y is the height on which its unit stands: the unit's
// lowest point (the y of getUnitBox's minimum) rests there, so the unit's own
// origin is lifted by -box.min.y * scale.y. Everything that places a layout
// (the stage drawing and its pick pass, the layout tools, the tracer's scene,
// the mesh exports) takes the lifted transform from liftedTransform and its
// matrix from layoutPlacement; each keeps the rounding of the lift it has
// always used (LayoutLift).
#pragma once

#include <memory>
#include <string>

#include "zq/Mat.h"
#include "zq/Transform.h"

class Unit;

class Layout {
public:
    std::shared_ptr<Unit> unit;
    zq::Transform transform;
    std::string name;

    Layout() = default;
    Layout(const Layout&) = default;
    Layout& operator=(const Layout& other) = default;

    void assign(std::shared_ptr<Unit> u, const zq::Transform& t, const std::string& n);
};

// How the lift box.min.y * scale.y is taken.
enum class LayoutLift {
    Exact,        // the product in double precision: the drawn stage, the tools, the tracer
    Whole,        // the product's ceiling in double precision: the colour-id pick pass
    WholeSingle,  // the ceiling of the single-precision product: the mesh exports
};

// The layout's transform with its position's y lowered by the lift; angles,
// scale and flags unchanged. A layout without a unit is not lifted.
zq::Transform liftedTransform(const Layout& layout, LayoutLift lift);

// The 4x4 identity with t's scale x, y, z on the first three diagonal places.
zq::Mat layoutScaleMatrix(const zq::Transform& t);

// The 4x4 matrix that places a unit in the world under t: t's pose (rotation
// from its Euler angles, translation its position) times layoutScaleMatrix(t).
zq::Mat layoutPlacement(const zq::Transform& t);
