// BVH.h - two-level bounding-volume hierarchy for closest-hit ray queries.
//
// The lower level holds meshes ("units"), each with a binary triangle tree
// built once in the mesh's own coordinates. The upper level holds instances
// ("layouts") that place a unit in the world through a local-to-world matrix;
// an instance tree is built over their world boxes. A unit placed several
// times is stored and built once.
//
// Use: clear(), add() once per mesh, build(), then intersect() from any
// number of threads. Every leaf holds one primitive; nodes of 100 primitives
// and more split at the median of the longest axis, smaller ones by the
// surface-area heuristic. The left child takes the larger centre coordinates;
// equal centres go by primitive number, so every split depends only on the
// primitives it divides and the trees come out the same at any thread count.
// build() hands its steps out as tasks to one team of threads (records, the
// top levels split over blocks of records, the subtrees below them, the query
// copy); subtrees under 100 primitives sort their three orders once and keep
// them through their splits.
//
// The binary trees (`nodes`) are the canonical result of the build. For
// queries, build() also derives a compact wide copy of every tree: the binary
// levels below a node gathered into one node of four children (eight with
// AVX2 and FMA), their boxes side by side for SIMD box tests, and subtrees of
// at most four (eight) triangles turned into packets tested all at once. The
// four-wide copy opens the largest boxes first; the eight-wide one is chosen
// by cost, bottom up (fewer, fuller nodes), and its packets are stored in
// two cache lines instead of five where every corner and edge is a small
// multiple of a power of two (voxel faces), decoded exactly, naming their
// materials in a table of the unit's distinct ones (its palette). The copy
// of the instance tree boxes each placement by the placed boxes of its
// unit's top nodes, closer to a turned unit than its placed root box.
// intersect() walks the copy nearest child first (an eight-wide unit tree in
// one order of its leaves and inner nodes by entry distance). Its box tests are
// conservative: a box the ray touches, or misses only within rounding, is
// walked, so no triangle a direct test hits is skipped. Within a unit the
// result does not depend on the walk: the nearest hit wins, and among hits at
// exactly equal distance the one of the lowest leaf position (the last one a
// right-first walk of the binary tree would find). Across instances neither:
// the hit of the smallest distance along the ray (the triangle test's own;
// under a projective placement, its world point's) wins, at exactly equal
// distance the one of the instance of the lowest leaf position, so the
// instance tree too is walked nearest first. occluded() walks the units'
// trees the same way, but leaves the eight-wide instance tree's kept
// children in lane order: a hit in any unit answers it.
//
// Instances: the ray is taken into the unit's coordinates unnormalised, so a
// step along it spans the same distance as in the world (under a projective
// placement the world limits are mapped exactly onto the local ray); both
// queries decide a hit on the triangle test's own distance against those
// limits, so occluded() is intersect()'s answer at any limit; the reported point
// is the local hit put through the pose, and the normal the local one put
// through the inverse transpose of the pose (the normal of the placed
// triangle, also under non-uniform scale, facing out of a mirrored solid as
// out of the original).
//
// Where it lives: BVH.cpp the lifecycle and the instance level, BvhBuild.cpp
// the binary trees, WideBVH.h/.cpp the wide query copy, BvhTraverse.cpp the
// walks and the queries, BvhGeometry.h the box and triangle arithmetic they
// share.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>
#include <xmmintrin.h>

#include "zq/Mat.h"
#include "zq/Mem.h"
#include "zq/Pool.h"
#include "zq/Vec.h"

namespace zq {

struct RayFactors;  // a ray's box-test factors (BvhTraverse.cpp)

class BVH {
public:
    // Left uninitialised by default, so that the build's node storage is
    // first written (and its pages first touched) by the threads that fill it.
    struct Node {
        int level;
        int start;
        int count;
        Vec3 min, max;
        Node* left;
        Node* right;
    };

    struct Index {
        int index;
    };

    struct Data {
        Mesh3 triangle;
        Material material;
    };

    struct Layout {
        int unit = 0;
        Mat pose;     // local to world, as passed to add()
        Mat inverse;  // world to local; empty when the pose is not invertible
        double scale = 0.0;
    };

    // Work record of build(): one per primitive of the tree being built.
    struct IndexEx {
        int index;
        Vec3 min, max;
        Vec3 centre;
    };

    struct Hit {
        bool computed;
        bool hit;
        Vec3 point;
        Vec3 normal;
        Material material;
    };

    // Four-wide query node: per axis the four child boxes side by side; two
    // cache lines. In a unit's tree a leaf lane holds a packet of up to four
    // triangles (a subtree of at most four leaves), in the instance tree one
    // instance.
    struct alignas(64) QNode {
        float bmin[3][4];
        float bmax[3][4];
        int child[4];   // >= 0 node number, < 0 leaf (~packet or ~leaf position), kNoChild none
        int leafMask;   // lanes holding a leaf
        int innerMask;  // lanes holding a node
    };
    // Eight-wide form of QNode (three binary levels), walked with AVX2. The
    // lanes and masks come first: the walk reads them in the cache line it
    // fetches first, and the boxes follow in the next three.
    struct alignas(64) QNode8 {
        int child[8];  // >= 0 byte offset of a node from the first, < 0 leaf as in QNode, kNoChild none
        int leafMask;
        int innerMask;
        alignas(32) float bmin[3][8];
        float bmax[3][8];
    };
    // Triangle ready for the ray test: corner 0, the edges a = P0 - P1 and
    // b = P0 - P2, and n = a x b.
    struct QTri {
        float p0[3], a[3], b[3], n[3];
    };
    // Up to four triangles, lane by lane (empty lanes never hit): the leaf
    // packets of the four-wide tree.
    struct alignas(64) QLeaf {
        float p0[3][4], a[3][4], b[3][4], n[3][4];
    };
    // Up to eight, for the eight-wide tree; n is computed from a and b when
    // needed, with the same operations.
    struct alignas(32) QLeaf8 {
        float p0[3][8], a[3][8], b[3][8];
    };
    // The same eight triangles in two cache lines instead of five, where the
    // mesh allows it (voxel faces): corner 0 as 16-bit multiples of `scale`
    // from `base`, the edges as 8-bit multiples of `scale`. Every value is
    // checked at build to decode to exactly the float of QLeaf8, so both
    // forms give the same hits bit for bit.
    struct alignas(64) QLeaf8c {
        float base[3];
        float scale;  // a power of two
        int16_t p0[3][8];
        int8_t a[3][8];
        int8_t b[3][8];
        uint16_t material[8];  // each lane's entry of the unit's qmatTable, when it has one
    };

    // A vector whose new elements are left uninitialised (the query copy is
    // written in parallel right after it is sized), in storage that asks for
    // huge pages when it is large.
    template <class T>
    struct UninitAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = UninitAllocator<U>;
        };
        T* allocate(size_t n) { return static_cast<T*>(bigAlloc(n * sizeof(T))); }
        void deallocate(T* p, size_t) noexcept { bigFree(p); }
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    template <class T>
    using QVec = std::vector<T, UninitAllocator<T>>;

    struct Unit {
        Mem1<Data> data;
        Mem1<Node> nodes;
        Mem1<Index> index;
        // Query copy, made by build().
        QVec<QNode> qnodes;    // four-wide tree, or
        QVec<QNode8> qnodes8;  // eight-wide tree when built with wideNodes
        QVec<QLeaf> qleaves;     // packets of the four-wide tree, or
        QVec<QLeaf8> qleaves8;   // of the eight-wide tree, or
        QVec<QLeaf8c> qpacked8;  // of the eight-wide tree, compressed (when every packet fits)
        // Per packet: in the four-wide copy the leaf position of its first
        // lane (the lanes follow in order); in the eight-wide copy, whose tree
        // has a shape of its own, where its lanes' positions start in qleafPos.
        QVec<int> qleafStart;
        QVec<int> qleafPos;
        QVec<Material> qmats;   // materials in leaf order, or
        QVec<Material> qmatTable;  // the distinct ones, named by the compressed packets (at most 65536)
        int qdepth = 0;
        float qextent = 0;  // largest coordinate magnitude of the root box
        // The box of the eight-wide root's lanes (min, then max; the fourth
        // lane open on both sides): a ray that misses it keeps none of them.
        alignas(16) float qbox[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    };

    Mem1<Layout> layouts;
    Pool<Unit> units;
    Mem1<Node> nodes;
    Mem1<Index> index;

    BVH();
    ~BVH();
    BVH(const BVH&) = delete;
    BVH& operator=(const BVH&) = delete;

    void clear();
    void add(const Mem1<Mesh3>& triangles, const Mem1<Material>& materials, const Mem1<Mat>& transforms);
    void build();
    bool intersect(Hit& hit, const VecPD3& ray, double tnear, double tfar) const;
    // Whether the ray hits any triangle within [tnear, tfar] (measured in
    // each unit's coordinates, as intersect() walks them): the answer of
    // intersect() without its record, for shadow and occlusion rays, found
    // by a walk that stops at the first hit.
    bool occluded(const VecPD3& ray, double tnear, double tfar) const;

    static bool intersectTriangle(Vec3& tuv, const Mesh3& triangle, const VecPD3& ray, double tnear, double tfar);
    static bool intersectBox(const Vec3 box[2], const VecPD3& ray, double tnear, double tfar);
    static VecPD3 toLocalRay(const float* matrix, int rows, int cols, const VecPD3& ray);
    // The matrix that takes a placed unit's local normals to its outward
    // world normals, by columns: the cofactor matrix (|det| times the
    // inverse transpose) of the upper 3 x 3 part of pose (row-major 4 x 4).
    static void normalMatrixColumns(const float pose[16], Vec3 cols[3]);

    // Build steps, public for the tests.
    static int compareCentroidX(const IndexEx& a, const IndexEx& b);
    static int compareCentroidY(const IndexEx& a, const IndexEx& b);
    static int compareCentroidZ(const IndexEx& a, const IndexEx& b);
    static int splitNode(Node* node, IndexEx* records, float* costs);
    static Node* appendNode(Mem1<Node>& nodes, const IndexEx* records, int level, int start, int count);
    static void buildSubtrees(Mem1<Node>& nodes, IndexEx* records, float* costs, std::vector<Node*>& work);

    static constexpr int kNoChild = -0x7fffffff - 1;
    // Trees are walked eight wide (AVX2) when the processor can
    // (canWalkWide); the next build() follows a change (the tests cover
    // both walks).
    static bool wideNodes;
    // Units of more primitives than this get the four-wide copy instead (the
    // eight-wide one names its nodes by byte offsets in an int, which caps
    // it at kMaxWidePrimitives); the tests lower it to reach that case.
    static int wideLimit;
    // Whether the processor has what the eight-wide walk uses: AVX2, FMA
    // and the bit-manipulation sets BMI1 and BMI2 (which every AVX2
    // processor has).
    static bool canWalkWide();
    // The eight-wide walks are built for AVX2 and again for AVX-512 (F, VL,
    // DQ and BW, at the same width), whose larger register file and shorter
    // forms the walks' loops use; the queries take the AVX-512 build where
    // the processor has it (canWalkAvx512). Both give the same results bit
    // for bit (the tests run both). Unlike wideNodes, a change applies to
    // the next query at once.
    static constexpr int kAvx2Walk = 0, kAvx512Walk = 1;
    static bool wideAvx512;
    static bool canWalkAvx512();

    // Uninitialised storage of 64-byte alignment (zq::BlockAllocator: large
    // blocks in mappings of their own, advised for huge pages), given back
    // with bigFree.
    static void* bigAlloc(size_t bytes);
    static void bigFree(void* p);

private:
    // Instance ready for queries. What a visit reads before it knows whether
    // the ray enters the placed unit comes first, in two cache lines: the
    // ray transform, then the unit's root box and the flags.
    struct alignas(64) QInst {
        alignas(16) float invCols[4][4];  // world to local, by columns
        alignas(16) float box[2][4];      // the unit's qbox
        const Unit* unit = nullptr;
        float extent = 0;       // the unit's qextent
        bool valid = false;
        bool affine = false;    // both bottom rows are (0, 0, 0, 1): no division by w
        bool identity = false;  // pose and inverse are the identity: the ray needs no transform
        bool wide = false;      // valid, affine, and the unit has an eight-wide tree
        alignas(16) float poseCols[4][4];  // local to world, by columns
        // |det| x inverse transpose of the pose's 3 x 3 part, by columns
        // (lane 3 zero): local normals to world normals.
        alignas(16) float cofCols[3][4];
        float inv[16];   // world to local, 4 x 4
        float pose[16];  // local to world, 4 x 4
    };

    // ref: the packet lane of the hit triangle; the local normal is its
    // (p1 - p0) x (p2 - p0), as the triangle test computed it.
    static void fillHit(Hit& hit, const Unit& unit, const QInst& inst, int ref, const float localNormal[3],
                        const float point[3]);
    // The nearest hit of the world ray o + t d in a placed unit within
    // [tnear, tfar] (the triangle test's distance against the limits carried
    // into the unit, as occluded() decides): its distance t along the ray,
    // packet lane, the triangle's local normal and the local point. Under an
    // affine pose t is the triangle test's own (a step along the
    // unnormalised local direction spans the world's); under a projective
    // one, the world point's.
    struct InstanceHit {
        double t;
        int ref;
        float normal[3];
        float point[3];
    };
    // Limits of a query along a world ray, and the same rounded inwards to
    // floats (the limits of a unit walk under an affine placement).
    struct Limits {
        double tnear, tfar;
        float nearF, farF;
    };
    static Limits limitsOf(double tnear, double tfar);
    static bool nearestInInstance(const QInst& inst, const float o[3], const float d[3], const Limits& limits,
                                  InstanceHit& out);
    // The state of a nearest-hit query over the instances: the world ray,
    // its limits (far: the query's, or the nearest hit's distance, with a
    // slack where a projective placement may take part, when that is
    // nearer), and the nearest hit so far.
    struct NearestSoFar {
        const float* o = nullptr;
        const float* d = nullptr;
        double tfar = 0.0;
        Limits limits{};         // tnear, and far
        bool projective = false;  // the tree holds a projective placement
        double slack = 0.0;  // above a projective hit's rounding in the scene, set at the first hit
        float extent = 0.0f;  // the largest coordinate magnitude of the instance tree's boxes
        double t = 0.0;
        const QInst* qinst = nullptr;
        const QInst* inst = nullptr;
        int instPos = INT_MAX;
        InstanceHit hit;
    };
    static bool visitInstance(NearestSoFar& best, int instPos, float& far);
    // The same on the eight-wide instance tree (in the build Isa names): an affine
    // placement of an eight-wide unit is taken at once, its ray moved into
    // the unit in SIMD lanes; any other by nearestInInstance.
    template <int Isa>
    static bool visitInstance8(NearestSoFar& best, int instPos, float& far);
    // Its walk of the unit, once the ray (lo, ld with its factors f) may
    // enter the unit's root box.
    template <int Isa>
    static bool enterInstance8(NearestSoFar& best, int instPos, const RayFactors& f, __m128 lo, __m128 ld,
                               float& far);
    // The world ray o + t d in the unit of an eight-wide placement (lo, ld,
    // with its factors f); false when it is too short or misses the unit's
    // root box within the limits.
    template <int Isa>
    static bool rayIntoUnit8(const QInst& inst, const float o[3], const float d[3], const Limits& limits,
                             RayFactors& f, __m128& lo, __m128& ld);
    // The end of a unit walk that found a hit (packet lane ref, local
    // normal) at localFar along lo + t ld: keepNearer.
    template <int Isa>
    static void placeNearest8(NearestSoFar& best, int instPos, __m128 lo, __m128 ld, float localFar, int ref,
                              const float normal[3], float& far);
    // visitInstance's last step: the hit h of the instance at instPos
    // replaces the best so far when it is nearer.
    static bool keepNearer(NearestSoFar& best, int instPos, const InstanceHit& h, float& far);
    // A local point lp put through the placement's pose.
    static void worldPoint(const QInst& inst, const float lp[3], float wp[3]);
    // Whether the placed unit is hit within the limits (occluded's step of
    // one instance), and the same on the eight-wide instance tree, split as
    // visitInstance8 is.
    static bool occludedInInstance(const QInst& inst, const float o[3], const float d[3], const Limits& limits);
    template <int Isa>
    static bool occludedInInstance8(const QInst& inst, const float o[3], const float d[3], const Limits& limits);
    template <int Isa>
    static bool occludedWithin8(const QInst& inst, const RayFactors& f, __m128 lo, __m128 ld, const Limits& limits);
    bool nearestOverInstances(Hit& hit, const float o[3], const float d[3], double tnear, double tfar) const;
    // The same over the eight-wide instance tree (in the build Isa names).
    template <int Isa>
    bool nearestOverInstances8(Hit& hit, const float o[3], const float d[3], double tnear, double tfar) const;
    // The state of a query along the world ray o + t d within [tnear, tfar] before any hit.
    void startNearest(NearestSoFar& best, const float o[3], const float d[3], double tnear, double tfar) const;
    // The hit record of the nearest hit found; false when there is none.
    static bool nearestHit(Hit& hit, const NearestSoFar& best);
    // occluded() over one instance or the four-wide instance tree.
    bool occludedOverInstances(const float o[3], const float d[3], double tnear, double tfar) const;
    // occluded() over the eight-wide instance tree.
    template <int Isa>
    bool occludedOverInstances8(const float o[3], const float d[3], double tnear, double tfar) const;
    // The world ray o + t d in the coordinates of a placed unit (lo, ld) with
    // the limits carried over; false when it is too short to hit anything there.
    static bool localRay(const QInst& inst, const float o[3], const float d[3], const Limits& world,
                         float lo[3], float ld[3], float& localNear, float& localFar);
    std::vector<Unit*> liveUnits() const;
    // Grows [lo, hi] by the unit's box placed by pose.
    static void placedBox(const Unit& u, const Mat& pose, Vec3& lo, Vec3& hi);
    // Gives the instance tree's leaves their placed boxes and its inner
    // nodes the boxes of their children; returns the boxes they had.
    std::vector<std::array<Vec3, 2>> fitPlacedBoxes(const std::vector<Unit*>& live);
    // The binary tree the instance tree's query copy is made from.
    Mem1<Node> instanceQueryShape() const;
    static void buildUnitTree(Unit& unit);

    QVec<QNode> qnodes;    // four-wide instance tree, or
    QVec<QNode8> qnodes8;  // eight-wide one when built with wideNodes
    std::vector<QInst> qinst;  // in leaf order of the instance tree
    // The one placement when it is a unit in place with an eight-wide tree
    // (intersect's short path), else null.
    const QInst* qsingle = nullptr;
    bool qprojective = false;  // a valid placement divides by w
    int qdepth = 0;
    float qextent = 0;
};

}  // namespace zq
