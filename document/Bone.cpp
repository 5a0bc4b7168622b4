// Bone.cpp - bone tree operations: copies, preorder walks, lookups, geometry.
#include "document/Bone.h"

#include <cstring>
#include <unordered_map>

#include "document/ValueBounds.h"

Bone::IK::IK() : lock(false), min(0.0, 0.0, 0.0), max(0.0, 0.0, 0.0) {}

Bone::Bone() : pos(0.0, 0.0, 0.0), vec(0.0, 0.0, 0.0), name("bone"), kind(1), parent(nullptr) {}

Bone& Bone::operator=(const Bone& o) {
    // Without this, assigning a bone to itself would clear its own children.
    if (this == &o) return *this;
    copyData(o);
    parent = o.parent;
    children.clear();
    return *this;
}

void Bone::copyData(const Bone& src) {
    kind = src.kind;
    pos = src.pos;
    vec = src.vec;
    name = src.name;
    refs = src.refs;
    ik = src.ik;
}

// Recurses in child order, so the copied subtree keeps its preorder. newName applies to the top
// bone only; those below keep their names.
Bone* Bone::addChildCopy(const Bone& src, const char* newName) {
    Bone* b = children.alloc();
    b->copyData(src);
    if (newName) b->name = newName;
    b->parent = this;
    src.children.forEach([b](const Bone* c) { b->addChildCopy(*c, nullptr); });
    return b;
}

Bone* Bone::addChild(const zq::Vec3& p, const zq::Vec3& v, const char* newName) {
    Bone* b = children.alloc();
    b->pos = p;
    b->vec = v;
    b->kind = 1;
    b->refs.resize(0, nullptr);
    b->ik.resize(0, nullptr);
    b->name = newName ? newName : "bone";
    b->parent = this;
    return b;
}

void Bone::collectInto(zq::Mem1<Bone*>& out) {
    Bone* self = this;
    out.append(&self, 1);
    children.forEach([&out](Bone* c) { c->collectInto(out); });
}

zq::Mem1<Bone*> Bone::collect() {
    zq::Mem1<Bone*> out;
    collectInto(out);
    return out;
}

Bone* Bone::find(const char* n) {
    if (name == n) return this;
    Bone* found = nullptr;
    children.forEach([&](Bone* c) {
        // forEach visits every child, so this test keeps the first match in preorder and skips
        // later searches.
        if (!found) found = c->find(n);
    });
    return found;
}

// Climbs from b towards the root, so the cost is b's depth and not the subtree's size. A null b
// gives false, which moveBone relies on when nothing is selected.
bool Bone::contains(const Bone* b) const {
    for (; b; b = b->parent)
        if (b == this) return true;
    return false;
}

void Bone::removeChild(const char* n) {
    Bone* found = nullptr;
    children.forEach([&](Bone* c) {
        if (!found && c->name == n) found = c;
    });
    if (!found) return;
    found->children.clear();
    children.release(found);
}

void Bone::removeLayerRef(int i) { refs.erase(i); }

// Sums pos and vec over all ancestors: below a root at zero, a parent with pos y = 1 and vec y = 2
// gives 3, so a child with pos y = 0.5 has its head at 3.5. The root itself gets zero.
zq::Vec3 Bone::parentTail() const {
    zq::Vec3 t(0.0, 0.0, 0.0);
    for (const Bone* p = parent; p; p = p->parent) t = zq::addVec(t, zq::addVec(p->pos, p->vec));
    return t;
}

zq::Vec3 Bone::headTail(bool tail) const {
    const zq::Vec3 head = zq::addVec(pos, parentTail());
    return tail ? zq::addVec(head, vec) : head;
}

zq::Vec3 Bone::center() const { return zq::addVec(headTail(false), zq::scaleVec(vec, 0.5)); }

void Skeleton::reset() {
    initialized = 0;
    root.pos = zq::Vec3(0.0, 0.0, 0.0);
    root.vec = zq::Vec3(0.0, 0.0, 0.0);
    root.name = "center";
    root.kind = 0;
    root.children.clear();
    selected = nullptr;
}

void Skeleton::copy(const Skeleton& other) {
    if (&other == this) return;
    reset();
    if (other.initialized == 0) return;
    initialized = other.initialized;
    root.copyData(other.root);
    root.parent = other.root.parent;
    other.root.children.forEach([this](const Bone* c) { root.addChildCopy(*c, nullptr); });
    if (other.selected) {
        // The selection keeps its preorder position.
        zq::Mem1<Bone*> theirs = const_cast<Bone&>(other.root).collect();
        zq::Mem1<Bone*> mine = bones();
        for (int k = 0; k < theirs.count(); ++k)
            if (theirs.data[k] == other.selected) selected = mine.data[k];
    }
}

zq::Mem1<Bone*> Skeleton::bones() { return root.collect(); }

// For a root with children A and C, where A has child B, the order is root, A, B, C and the result
// -1, 0, 1, 0. The root gets -1 because its null parent is never in the map.
zq::Mem1<int> Skeleton::parentIndices() {
    zq::Mem1<Bone*> list = bones();
    const int n = list.count();
    std::unordered_map<const Bone*, int> index;
    index.reserve(size_t(n));
    zq::Mem1<int> out(n);
    for (int i = 0; i < n; ++i) {
        // A parent comes before its children in preorder.
        const auto p = index.find(list.data[i]->parent);
        out.data[i] = p == index.end() ? -1 : p->second;
        index.emplace(list.data[i], i);
    }
    return out;
}

void Skeleton::removeBone(int i) {
    // The root is a member of Skeleton and sits in no pool, so it can't be released like the
    // others.
    if (i == 0) {
        reset();
        return;
    }
    zq::Mem1<Bone*> list = bones();
    if (i < 0 || i >= list.count()) return;
    Bone* b = list.data[i];
    b->children.clear();
    b->parent->children.release(b);
}

void Skeleton::reparentBone(const char* nameA, const char* nameB) { moveBone(root.find(nameA), root.find(nameB)); }

Bone* Skeleton::moveBone(Bone* a, Bone* b) {
    // Copying a's subtree under one of its own bones would never end; the
    // root (no parent) has every bone below it.
    if (!a || !b || !a->parent || a->contains(b)) return nullptr;
    // Taken before the tree changes, as the new pos is worked out from it at the end.
    const zq::Vec3 head = a->headTail(false);
    // The offset that keeps the head in place must stay within its bound.
    if (!ValueBounds::coordinates(zq::subVec(head, b->headTail(true)))) return nullptr;
    Bone* copy = b->addChildCopy(*a, nullptr);
    // Of the two bones of that name under a's parent, the one earlier in the
    // child order goes: a itself, unless a already was b's child and the
    // copy took an earlier, freed slot.
    Bone* from = a->parent;
    Bone* gone = a;
    if (from == b && from->children.slotIndex(copy) < from->children.slotIndex(a)) gone = copy;
    Bone* kept = gone == a ? copy : a;
    // Must come before the subtree is cleared, because contains follows parent pointers up from
    // the selected bone.
    if (gone->contains(selected)) selected = nullptr;
    gone->children.clear();
    from->children.release(gone);
    // Turns the old world head into an offset from the new parent's tail: head y = 5 over a tail
    // at 3 gives 2. Bones below need no change, as their offsets are relative to this one.
    kept->pos = zq::subVec(head, kept->parentTail());
    return kept;
}

int Skeleton::boneIndex(const char* name) {
    const zq::Mem1<Bone*> list = bones();
    for (int i = 0; i < list.count(); ++i)
        if (list.data[i]->name == name) return i;
    return -1;
}
