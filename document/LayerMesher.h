// LayerMesher.h - turns one voxel layer's grids into its display mesh.
//
// LayerMesher::build(layer, palette) rebuilds the lists of the layer's
// VertexData and the layer's used-colour flags, without touching GL. The
// stages, in order:
//   tabulate   the palette's packed colours
//   compare    digests of the voxel slices against what the mesh was last
//              built from (MeshSource.h); per cell slice: keep, recolour or
//              re-emit. A new size or palette re-emits every slice.
//   mesh       one parallel region over the re-emitted slices, cut into
//              bands of cell rows. Of its threads, those that arrive first,
//              one per processor that no other program holds
//              (zq::workingThreads), take the work; the others pass. Each
//              stage's units (planes, bands) are split into one run of whole
//              slices per working thread, the same runs in every stage, so
//              that a thread classifies and emits mostly what it padded and
//              classified itself, from its own caches; a thread that has
//              done its run takes single units from the back of the fullest
//              other run:
//                pad        padded copies of the voxel planes the bands read
//                classify   a flag byte per cell; per band its faces, grid
//                           lines and feature edges (a band waits only for
//                           the planes it reads)
//                place      (the thread that sees every band classified)
//                           running sums give every band its offsets; the
//                           lists are sized and the kept slices' offsets
//                           worked out
//                move       the kept slices' ranges go to their new offsets
//                emit       every band writes its faces, lines and edges at
//                           its own offsets; colour-only slices are recoloured
//              A thread goes on from one stage to the next as soon as what it
//              needs is done, not at barriers: a thread that sleeps at a
//              barrier can take milliseconds to wake on a loaded or virtual
//              machine, and the barrier waits for the last of them. Its
//              waits are short (a plane being padded, the place stage), so
//              they spin for some microseconds; a longer one sleeps until
//              the awaited work is done. A waiting thread never yields its
//              core to the next runnable program: on a core that another
//              program shares, the thread would not get it back before that
//              program's time slice ends, milliseconds later, and the region
//              ends only when every one of its threads has.
//   note       the list ranges the GL buffers must take over, the per-slice
//              counts for the next rebuild and the used-colour flags
// A thread that arrives late, behind another program, would lose its core
// again at the end of its time slice, and if it was working on a band then,
// hold up the stages that wait for that band, and the region, for another of
// that program's slices; passing, it holds up at most the region's end, by
// its arrival. A working thread that loses its core only takes fewer units.
// The lists do not depend on the thread count: each band's offsets follow
// from the counts alone.
#pragma once

#include <cstddef>
#include <memory>

#include "zq/Mat.h"
#include "zq/Mem.h"

class Model;
class VertexData;

class LayerMesher {
public:
    // Rebuilds the lists of layer.mesh and layer.usedColors from the layer's
    // grids and the palette (no GL).
    static void build(Model& layer, const zq::Mem1<zq::Material>& palette);
    // Frees the calling thread's working memory, which otherwise stays as
    // large as the largest layer it meshed (for an idle program); returns
    // how many bytes it held. The next rebuild makes it again.
    static size_t releaseScratch();
    // The last rebuild the calling thread made: the threads of its region,
    // and how many of them took a run of the work (the others passed).
    struct Team {
        int threads = 0;
        int worked = 0;
    };
    static Team lastTeam();

    // Records of the stages, defined with them (LayerMesher.cpp).
    struct Lattice;
    struct Target;
    struct Counts;
    struct Move;
    struct Scratch;
    struct Runs;
    struct Sync;

    LayerMesher(const LayerMesher&) = delete;
    LayerMesher& operator=(const LayerMesher&) = delete;
    ~LayerMesher();

private:
    LayerMesher(Model& layer, const zq::Mem1<zq::Material>& palette);
    // Working memory of the calling thread, kept between rebuilds.
    static Scratch& scratch();

    void tabulate();
    // Decides each cell slice's work; false when there is none.
    bool compare();
    // Bands, padded planes, the region's threads and their runs.
    void plan();
    void splitRuns();
    // The parallel region: pad, classify, place, move, emit.
    void mesh();
    // The stages, as the thread that takes run `run` works through them.
    void work(int run);
    void pad(int run);
    void classify(int run);
    void place();
    void sizeLists();
    void target();
    void move();
    void emit(int run);
    void note();

    Model& layer_;
    const zq::Mem1<zq::Material>& palette_;
    VertexData& vd_;
    Scratch& S_;
    std::unique_ptr<Lattice> L_;
    std::unique_ptr<Target> E_;
    bool fresh_ = false;    // every slice made anew
    int threads_ = 1;       // the region's team
    int working_ = 1;       // the threads of it that take work: one run each
    bool moving_ = false;   // kept slices move to new offsets
    int rowsPerBand_ = 1, bandsPerSlice_ = 1, bandCount_ = 0;
    // What the threads of the region claim, note done and wait for.
    std::unique_ptr<Sync> sync_;
};
