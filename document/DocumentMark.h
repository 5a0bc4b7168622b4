// DocumentMark.h - what a document holds that its project file would keep,
// to tell whether it changed since it was loaded or saved.
//
// A mark records every value the project writer stores (units and their
// names, palettes, edge, grid and visibility flags, layer names and sizes,
// skeletons, layouts and the units they place) and the layers themselves by
// identity: voxel grids are never written in place but in a copy of the
// layer (Unit::detachLayer), so a layer that is still the same object still
// holds the same voxels. Two marks are equal when the document they were
// taken of would be saved alike; an edit undone back to the marked state
// compares equal again, while a new edit that happens to restore the old
// voxels does not. The layers are held weakly: a mark keeps no layer alive,
// and a layer freed since the mark counts as changed.
//
// What project files do not hold (the current layer and colour, the colour
// mix, layer placement, the reference picture, the view) is not part of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Model;
class Stage;
class Unit;

class DocumentMark {
public:
    // The document as saving it would write it: the stage, with `edited` in
    // place of the stage's current unit when unit mode edits a copy of it
    // (null in stage mode).
    static DocumentMark of(const Stage& stage, const Unit* edited);

    bool operator==(const DocumentMark& other) const;

private:
    std::string values;
    std::vector<std::weak_ptr<const Model>> layers;
};
