// Bone.h - the bones of a unit's skeleton and the skeleton itself.
//
// A bone's head is given relative to its parent's tail and its tail relative
// to its head. Every bone but the root lives in its parent's block pool, so
// pointers to bones (selection, parents, preorder lists) stay valid while
// siblings come and go. Bones are numbered by a preorder walk from the root
// (0): project files, exports, layer references and undo copies use it.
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
    void addChildCopy(const Bone& src, const char* name);
    Bone* addChild(const zq::Vec3& pos, const zq::Vec3& vec, const char* name);
    // This bone followed by its descendants in preorder.
    zq::Mem1<Bone*> collect();
    Bone* find(const char* name);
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
};
