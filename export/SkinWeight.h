// SkinWeight.h - binding exported vertices to at most two bones.
//
// Bones are numbered by the skeleton's preorder list (the root 0); the root
// never skins. A vertex takes the nearest bone that acts on its layer (the
// bone's layer list is empty or names the layer), measured to the bone's
// head-tail segment; ties go to the lower index. Its second bone is the
// nearest other acting bone closer than twice that distance that is not the
// first one's opposite side (names ending in L and R); the first bone's
// weight is then sqrt(1 - (2 d1 - d2) / (2 d1 + 1e-20)), between sqrt(0.5)
// and 1, and the second takes the rest. A vertex on its nearest bone (d1 = 0)
// keeps that bone alone.
#pragma once

#include <string>

#include "zq/Mat.h"
#include "zq/Mem.h"

class Bone;

struct SkinWeight {
    int first = -1;       // bone index, -1 for none
    int second = -1;      // bone index, -1 for none
    float weight = 1.0f;  // share of the first bone
};

// The distance from p to the segment s (to its midpoint when it has no length).
double pointSegmentDistance3D(const zq::Vec3& p, const zq::Line3& s);

// Every bone's head-tail segment put through the 4 x 4 matrix m, by index.
zq::Mem1<zq::Line3> boneSegments(const zq::Mem1<Bone*>& bones, const zq::Mat& m);

// 1 for every bone that acts on layer index layer, else 0.
zq::Mem1<int> boneLayerFlags(const zq::Mem1<Bone*>& bones, int layer);

// Whether the names end in 'L' and 'R' (either way round), both being at
// least two characters long.
bool isOppositeSide(const std::string& a, const std::string& b);

// The skin record of the vertex at p (in the segments' space).
SkinWeight computeSkinWeight(const zq::Vec3& p, const zq::Mem1<Bone*>& bones, const zq::Mem1<zq::Line3>& segments,
                             const zq::Mem1<int>& flags);
