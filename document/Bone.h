// Bone.h - the bones of a unit's skeleton and the skeleton itself.
//
// A bone's head is given relative to its parent's tail and its tail relative
// to its head. Every bone but the root lives in its parent's block pool, so
// pointers to bones (selection, parents, preorder lists) stay valid while
// siblings come and go. Bones are numbered by a preorder walk from the root
// (0): project files, exports, layer references and undo copies use it.
// A bone's children are ordered by their pool slots, so a child added after
// another was removed takes the removed child's place.
#pragma once

#include <string>

#include "zq/Mem.h"
#include "zq/Pool.h"

class Bone {
public:
    struct IK {
        bool lock;     // the angle limit is on
        zq::Vec3 min;  // per-axis lower limit, degrees
        zq::Vec3 max;  // per-axis upper limit, degrees
        IK();
    };

    zq::Vec3 pos;       // head relative to the parent's tail
    zq::Vec3 vec;       // tail relative to the head
    std::string name;
    int kind;           // 0 root, 1 every other bone
    zq::Mem1<int> refs;  // indices of the layers bound to this bone
    zq::Mem1<IK> ik;
    Bone* parent;
    zq::Pool<Bone> children;

    Bone();
    // Copies data only (the pool slot handed out by alloc() is then filled in).
    Bone& operator=(const Bone& o);
    Bone(const Bone&) = delete;

    void copyData(const Bone& src);
    // Adds a copy of src and its subtree as this bone's newest child (renamed
    // when name is given) and returns it. src must not be this bone or one of
    // its ancestors.
    Bone* addChildCopy(const Bone& src, const char* name);
    Bone* addChild(const zq::Vec3& pos, const zq::Vec3& vec, const char* name);
    // This bone followed by its descendants in preorder.
    zq::Mem1<Bone*> collect();
    Bone* find(const char* name);
    // Whether b is this bone or lies in its subtree.
    bool contains(const Bone* b) const;
    // Removes the first direct child named name, with its subtree; nothing
    // when no direct child has that name.
    void removeChild(const char* name);
    void removeLayerRef(int i);
    zq::Vec3 parentTail() const;
    zq::Vec3 headTail(bool tail) const;
    zq::Vec3 center() const;

private:
    void collectInto(zq::Mem1<Bone*>& out);
};

class Skeleton {
public:
    int initialized = 0;
    Bone root;
    Bone* selected = nullptr;

    Skeleton() { reset(); }
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    void reset();
    void copy(const Skeleton& other);
    zq::Mem1<Bone*> bones();
    zq::Mem1<int> parentIndices();
    void removeBone(int i);
    // Moves bone a, with its subtree, to be the newest child of bone b; every
    // moved bone keeps its world head and tail. Nothing happens when either
    // name is missing or b is a or lies below it (the root never moves).
    void reparentBone(const char* a, const char* b);
    // The same move for bones of this skeleton known by address; returns the
    // moved bone (a itself or its copy), null when the move is refused (also
    // when the head's new offset would leave ValueBounds' range). A
    // selection inside the bones that were replaced is cleared.
    Bone* moveBone(Bone* a, Bone* b);
    // The preorder index of the first bone named name; -1 when none is.
    int boneIndex(const char* name);
};
