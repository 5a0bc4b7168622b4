// UnitBonePanel.h - the panels of the skeleton editor.
//
// The bone list takes the palette's place in the side window: one row per
// bone in preorder, indented by depth, the selected one in blue; a left click
// selects, a right click selects and opens the bone menu (rename, delete).
// While the unit has no skeleton the list is replaced by the template combo
// ("basic", "human") and "init". While a bone is selected, the bone window
// sits in the bottom-right corner of the view with two tabs: "basic" (name,
// parent, offset and vector, target layers, delete) and "pmx" (the IK limits
// of the bones above it, each within -180 .. 180 degrees).
//
// "init" and both deletes are undo steps; every other edit changes the
// current unit in place. Texts are edited in fixed 256-byte fields (at most
// 255 characters; a longer name is shown cut and kept until edited); the
// target-layer combos list the layers without any size limit.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "document/Bone.h"

class Unit;

class UnitBonePanel {
public:
    // What the panels remember between frames is unit mode's
    // (UnitData::unitEdit.bonePanel).
    static void drawSkeletonList();
    // The bone window, while the current unit has a selected bone.
    static void drawBoneWindow();

    // Pushes an undo step and removes the selected bone with its subtree
    // (the root: the whole skeleton); false without a selection.
    static bool deleteSelectedBone();
    // The items of a target-layer combo: "non" ("all" while the bone has no
    // target layer), then the unit's layer names.
    static std::vector<std::string> targetItems(const Unit& unit, const Bone& bone);
    // The bones whose IK limits the bone holds: its parent, its parent's
    // parent and so on, the root excluded.
    static std::vector<Bone*> ikChain(Bone& bone);
    // Each component into -180 .. 180.
    static void clampLimit(zq::Vec3& v);
    // The top-left corner of a window of the given size in the bottom-right
    // corner of the view rectangle {x, y, w, h}, 2 pixels inside it.
    static std::array<float, 2> boneWindowPos(const std::array<int, 4>& viewRect, float displayW, float displayH,
                                              const std::array<int, 2>& size);
    // Copies the text into a 256-byte field buffer, cut at 255 bytes.
    static void fillNameBuffer(char (&buffer)[256], const std::string& text);
};
