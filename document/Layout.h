// Layout.h - one placement of a unit on the stage.
//
// The unit is shared: copying a layout copies the pointer, the transform with
// its three flags and the name.
#pragma once

#include <memory>
#include <string>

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
