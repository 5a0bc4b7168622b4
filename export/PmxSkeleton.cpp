/*
 * Reshapes a private copy of a unit's skeleton for the PMX export and translates bone names
 * through two tables. The upper body is moved before the lower one is turned, the legs are
 * attached after that, and the hips go last. The bone list is taken once the tree has its final
 * shape, because its preorder becomes the file's bone numbering.
 */
#include "export/PmxSkeleton.h"

#include "document/Unit.h"

namespace {

struct NamePair {
    const char* own;
    const char* pmx;
};

const NamePair kBoneNames[] = {
    {"center", "センター"},   {"Spine1", "下半身"},     {"Spine2", "上半身"},     {"Neck", "首"},
    {"Head", "頭"},           {"Shoulder_L", "左肩"},   {"Shoulder_R", "右肩"},   {"UpperArm_L", "左腕"},
    {"UpperArm_R", "右腕"},   {"LowerArm_L", "左ひじ"}, {"LowerArm_R", "右ひじ"}, {"Hand_L", "左手首"},
    {"Hand_R", "右手首"},     {"Hip_L", ""},            {"Hip_R", ""},            {"UpperLeg_L", "左足"},
    {"UpperLeg_R", "右足"},   {"LowerLeg_L", "左ひざ"}, {"LowerLeg_R", "右ひざ"}, {"Foot_L", "左足首"},
    {"Foot_R", "右足首"},
};

// The upper leg bones already carry these two names in the table above; the suffix added by
// pmxIkBoneName keeps the IK bones apart.
const NamePair kIkBoneNames[] = {{"Foot_L", "左足"}, {"Foot_R", "右足"}};

template <size_t N>
std::string lookUp(const NamePair (&table)[N], const std::string& own) {
    for (const NamePair& p : table)
        if (own == p.own) return p.pmx;
    return own;
}

// The root's first direct child of that name.
Bone* rootChild(Skeleton& s, const char* name) {
    Bone* found = nullptr;
    s.root.children.forEach([&](Bone* c) {
        if (!found && c->name == name) found = c;
    });
    return found;
}

// Removes the root's direct children "Hip_L" and "Hip_R"; their children
// move to the root first, in that order, keeping their world positions.
void removeHips(Skeleton& s) {
    const char* hips[] = {"Hip_L", "Hip_R"};
    for (const char* name : hips)
        if (Bone* hip = rootChild(s, name))
            while (hip->children.used > 0) s.moveBone(hip->children.at(0), &s.root);
    for (const char* name : hips) s.root.removeChild(name);
}

}  // namespace

std::unique_ptr<PmxSkeleton> preparePmxSkeleton(const Unit& unit) {
    // Kept on the heap because bones points at the root inside skeleton, and that address must
    // stay valid after the return.
    auto out = std::make_unique<PmxSkeleton>();
    Skeleton& s = out->skeleton;
    s.copy(unit.skeleton);
    if (s.root.find("Spine1") && s.root.find("Spine2")) {
        s.reparentBone("Spine2", "center");
        Bone* lower = s.root.find("Spine1");
        // With pos.y 10 and vec.y 4 the head moves to 14 and vec.y becomes -4, so the tail lands
        // on the old head.
        lower->pos = zq::addVec(lower->pos, lower->vec);
        lower->vec = zq::Vec3(-double(lower->vec.x), -double(lower->vec.y), -double(lower->vec.z));
        s.reparentBone("UpperLeg_L", "Spine1");
        s.reparentBone("UpperLeg_R", "Spine1");
    }
    removeHips(s);
    out->bones = s.bones();
    return out;
}

std::string pmxBoneName(const std::string& own) { return lookUp(kBoneNames, own); }

std::string pmxIkBoneName(const std::string& own) { return lookUp(kIkBoneNames, own) + "ＩＫ"; }
