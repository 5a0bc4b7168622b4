// Stage.cpp - the unit and layout list operations of the document.
#include "document/Stage.h"

#include <algorithm>

namespace {

// Slots past a list's end keep their last values; drop what they hold so that
// removed units are freed.
template <class T>
void releaseTail(zq::Mem1<T>& list) {
    for (int k = list.count(); k < list.capacity; ++k) list.data[k] = T();
}

// The innermost live Stage::SharedNewUnit of this thread, if any.
thread_local Stage::SharedNewUnit* sharedNewUnit = nullptr;

}  // namespace

// Scopes nest as a linked stack: each remembers the one it replaces and its destructor puts that
// back. They must therefore end in reverse order of creation, on the thread that made them.
Stage::SharedNewUnit::SharedNewUnit() : outer_(sharedNewUnit) { sharedNewUnit = this; }

Stage::SharedNewUnit::~SharedNewUnit() { sharedNewUnit = outer_; }

Stage::Stage() {
    std::shared_ptr<Unit> u;
    if (!sharedNewUnit)
        u = std::make_shared<Unit>();
    else {
        // The scope's one unit, made by the first stage built under it.
        std::shared_ptr<Unit>& shared = sharedNewUnit->unit_;
        if (!shared) shared = std::make_shared<Unit>();
        u = shared;
    }
    units.append(&u, 1);
}

// The lists start empty here, so no default unit is made just to be replaced.
Stage::Stage(const Stage& other) { *this = other; }

Stage& Stage::operator=(const Stage& other) {
    if (this == &other) return *this;
    units = other.units;
    releaseTail(units);
    layouts = other.layouts;
    releaseTail(layouts);
    unitIndex = other.unitIndex;
    layoutIndex = other.layoutIndex;
    return *this;
}

Stage::~Stage() {
    layouts.clear();
    units.clear();
}

void Stage::addUnit(int i) {
    auto u = std::make_shared<Unit>();
    const int n = units.count();
    if (i >= 0 && i < n) {
        units.insert(i, u);
        unitIndex = i;
    } else {
        units.append(&u, 1);
        unitIndex = n;
    }
}

void Stage::deleteUnit(int i) {
    if (i >= 0 && i < units.count()) {
        // A copy of the pointer, because the erase below changes the slot it came from.
        const std::shared_ptr<Unit> gone = units.data[i];
        // After an erase the next layout slides into position k, so k advances only when nothing
        // was removed.
        for (int k = 0; k < layouts.count();) {
            if (layouts.data[k].unit == gone)
                layouts.erase(k);
            else
                ++k;
        }
        releaseTail(layouts);
        units.erase(i);
        releaseTail(units);
        // Selects the unit that moved into the gap, or the new last one: deleting 2 of 0..2
        // selects 1. An emptied list gives -1, which the block below turns into 0.
        unitIndex = std::min(i, units.count() - 1);
        if (layoutIndex < 0 || layoutIndex >= layouts.count()) layoutIndex = layouts.count() - 1;
    }
    if (units.count() == 0) {
        unitIndex = 0;
        auto u = std::make_shared<Unit>();
        units.append(&u, 1);
    }
}

// Both arguments must be positions in the current list.
void Stage::moveUnit(int from, int to) {
    const std::shared_ptr<Unit> held = units.data[from];
    if (to < from) {
        units.erase(from);
        units.insert(to, held);
    } else {
        // Inserting first shifts nothing before from, and the erase then pulls the copy back by
        // one. Moving A from 0 to 2 in A B C D gives A B C A D, then B C A D.
        units.insert(to + 1, held);
        units.erase(from);
    }
    releaseTail(units);
    unitIndex = to;
}

void Stage::insertLayout(int i) {
    const int n = layouts.count();
    if (i >= 0 && i < n) {
        layouts.insert(i, Layout());
        layoutIndex = i;
    } else {
        const Layout fresh;
        layouts.append(&fresh, 1);
        layoutIndex = n;
    }
}

void Stage::eraseLayout(int i) {
    if (i < 0 || i >= layouts.count()) return;
    layouts.erase(i);
    releaseTail(layouts);
    // Erasing the only layout gives -1, the value for no selection.
    layoutIndex = std::min(i, layouts.count() - 1);
}

// Makes its own unit even under a SharedNewUnit. readDocument relies on there being exactly one,
// since it adds units only from the second group on.
void Stage::reset() {
    unitIndex = 0;
    layoutIndex = -1;
    units.clear();
    auto u = std::make_shared<Unit>();
    units.append(&u, 1);
    layouts.clear();
}
