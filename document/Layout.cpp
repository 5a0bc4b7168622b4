// Layout.cpp - filling in a placement.
#include "document/Layout.h"

void Layout::assign(std::shared_ptr<Unit> u, const zq::Transform& t, const std::string& n) {
    unit = std::move(u);
    transform = t;
    name = n;
}
