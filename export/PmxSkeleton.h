// PmxSkeleton.h - the skeleton a PMX export writes: a private copy of the
// unit's skeleton reshaped towards the layout PMX humanoid models have, and
// the conventional PMX names of the standard bones.
//
// When the copy has both "Spine1" and "Spine2", the upper body ("Spine2")
// moves to the root, the lower body ("Spine1") is turned round (its head goes
// where its tail was) and both upper legs move under it. Then the hips, the
// root's direct children "Hip_L" and "Hip_R", are removed; their own children
// move to the root first. Every moved bone keeps its world head and tail.
// The bone order of the file is the preorder of the result: for the human
// template center, Spine1, UpperLeg_L, LowerLeg_L, Foot_L, UpperLeg_R,
// LowerLeg_R, Foot_R, Spine2, Neck, Head, Shoulder_L ... Hand_R.
//
// Names are UTF-8 text; the standard own names map to their Japanese PMX
// names ("center" to "センター", ...; the hips to the empty text), any other
// name stays as it is.
#pragma once

#include <memory>
#include <string>

#include "document/Bone.h"
#include "zq/Mem.h"

class Unit;

struct PmxSkeleton {
    Skeleton skeleton;      // the reshaped copy
    zq::Mem1<Bone*> bones;  // its preorder list: the PMX bone order
};

// A unit without a skeleton gives the root "center" alone.
std::unique_ptr<PmxSkeleton> preparePmxSkeleton(const Unit& unit);

// The PMX name of a bone of that own name.
std::string pmxBoneName(const std::string& own);
// The name of the IK bone of a bone: "左足" for "Foot_L", "右足" for
// "Foot_R", else the own name; then "ＩＫ".
std::string pmxIkBoneName(const std::string& own);
