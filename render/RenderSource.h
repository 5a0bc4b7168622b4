// RenderSource.h - the document state a render tool's scene and outline were
// made from.
//
// A render tool traces a scene built from the document and outlines it with
// the document's edge and grid lines, so its picture shows the document only
// while the document stays as it was at the build: the same history step,
// the same objects (the unit and its layers; for the stage its units, their
// merged models and the layouts that place them), the same palettes,
// visibility flags and placements. A RenderSource records those; the tool
// compares the record of its scene with one of the document every frame and
// builds the scene again when they differ (undo, redo, an import), or renders
// only the outline again when the line flags alone differ.
//
// Objects are recorded by weak reference: a record keeps nothing alive, and a
// new object is never mistaken for a freed one that had the same address.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class Stage;
class Unit;

class RenderSource {
public:
    // A record that matches no document.
    RenderSource() = default;

    // The unit being edited at step `step` of the unit ring: the unit, its
    // layers with their visibility, its palette; its edge and grid flags.
    static RenderSource ofUnit(int step, const std::shared_ptr<Unit>& unit);
    // The stage at step `step` of the stage ring: each unit with its merged
    // model and palette, each layout's unit and placement; the edge and grid
    // flags of each layout's unit.
    static RenderSource ofStage(int step, const Stage& stage);

    // Whether the two records give the same scene.
    bool sameScene(const RenderSource& other) const;
    // Whether the two records give the same outline lines.
    bool sameLines(const RenderSource& other) const { return valid && other.valid && lines == other.lines; }
    bool operator==(const RenderSource& other) const { return sameScene(other) && sameLines(other); }

private:
    void addObject(const std::shared_ptr<const void>& object) { objects.emplace_back(object); }
    void addNumber(float v);
    void addPalette(const Unit& unit);
    void addLineFlags(const Unit& unit);

    bool valid = false;
    int step = -1;
    std::vector<std::weak_ptr<const void>> objects;  // in the order the record met them
    std::vector<std::uint32_t> numbers;  // bits of the palettes, visibility flags, placements
    std::vector<unsigned char> lines;                // edge and grid flags
};
