// Stage.h - the whole document: shared units and their placements.
//
// The unit list is never empty once a stage exists. Copying a stage shares
// its units and copies its layouts (the stage undo step). Out-of-range
// positions given to addUnit and insertLayout append; those given to
// deleteUnit and eraseLayout change nothing.
#pragma once

#include <memory>

#include "document/Layout.h"
#include "document/Unit.h"
#include "zq/Mem.h"

class Stage {
public:
    zq::Mem1<std::shared_ptr<Unit>> units;
    zq::Mem1<Layout> layouts;
    int unitIndex = 0;
    int layoutIndex = -1;  // -1: no layout selected

    Stage();
    Stage(const Stage& other);
    Stage& operator=(const Stage& other);
    ~Stage();

    std::shared_ptr<Unit>* currentUnit() { return units.at(unitIndex); }
    Layout* currentLayout() { return layouts.at(layoutIndex); }
    Layout* layout(int i) { return layouts.at(i); }

    void addUnit(int i);
    void deleteUnit(int i);
    void moveUnit(int from, int to);
    void insertLayout(int i);
    void eraseLayout(int i);
    // An empty document: one new unit, no layouts.
    void reset();

    // While one of these lives, the stages that are default-constructed on
    // this thread all hold the same single new unit instead of one new unit
    // each. The stage undo ring builds its slots under it: only the current
    // slot is a document, and a push overwrites every other slot before
    // anything reads it, so a new unit (and 48^3 layer) for each of them
    // would be made only to be thrown away.
    class SharedNewUnit {
    public:
        SharedNewUnit();
        ~SharedNewUnit();
        SharedNewUnit(const SharedNewUnit&) = delete;
        SharedNewUnit& operator=(const SharedNewUnit&) = delete;

    private:
        friend class Stage;
        std::shared_ptr<Unit> unit_;
        SharedNewUnit* outer_;
    };
};
