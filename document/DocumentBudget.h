// DocumentBudget.h - what a document costs in memory, estimated before it is
// built, and the most one document may cost.
//
// The loaders add up what a file will make before they allocate it: the
// voxel grids (3 bytes a voxel: state and colour), each unit's and layer's
// fixed records, bones and layouts, and, once the grids are read, the display
// meshes that opening builds for every layer and every unit's merged model
// (the lists in memory and their copies in OpenGL buffers). A file whose
// estimate is above the limit is refused as TooLarge before it takes the
// memory; nothing is allocated for it beyond the file's bytes.
//
// The limit is a quarter of the machine's physical memory. What opening
// builds is not all a document costs: rendering builds the tracer's scene
// from the meshes (about one and a half times their estimate), every edit
// keeps an undo copy of the changed layer's grids (up to 12), and the system
// and the other programs need their share. A document at a quarter, rendered,
// stays near two thirds of the memory; a larger one would push the machine
// into swapping or out of memory once it is rendered or edited.
#pragma once

#include <cstdint>

#include "document/VertexData.h"

class Model;
class Stage;
class Unit;

class DocumentBudget {
public:
    // Bytes each part costs.
    static constexpr int64_t kGridBytesPerVoxel = 3;  // state (1) and colour (2)
    static constexpr int64_t kUnitBytes = 32 << 10;   // record, palette, thumbnail and its texture
    static constexpr int64_t kLayerBytes = 2 << 10;   // record, used-colour flags, mesh record
    static constexpr int64_t kBoneBytes = 256;
    static constexpr int64_t kLayoutBytes = 128;
    // A voxel face: two triangles and six vertices in the lists and in the
    // GL buffers.
    static constexpr int64_t kFaceBytes = VertexData::kFaceListBytes + VertexData::kFaceBufferBytes;
    // A surface grid line with its feature-edge copy, each in a list and in
    // a GL buffer; a mesh has about two lines a face.
    static constexpr int64_t kLinesPerFaceBytes = 2 * (2 + 2) * VertexData::kLineBytes;

    // The most one document may cost, in bytes.
    static int64_t limit();
    // Replaces the limit (tests set a small one); 0 or less restores the
    // machine's.
    static void setLimit(int64_t bytes);
    // A quarter of the physical memory (1 GiB when it cannot be read).
    static int64_t machineLimit();
    // The one rule every change of the document is held to: a change that
    // takes the estimate from `before` to `after` bytes may go ahead when it
    // stays within the limit, or when it does not raise the estimate (a
    // document loaded on a larger machine may still be made smaller).
    static bool admitsChange(int64_t before, int64_t after) { return after <= limit() || after <= before; }

    // A document the budget refused: the bytes it was found to need (at
    // least that much) and the bytes it was allowed; needed is 0 when no
    // budget refused it.
    struct Shortfall {
        int64_t needed = 0;
        int64_t allowed = 0;
        // A model or layer larger than a layer may be (VoxelCodec.h) refuses
        // the document too: its size as the file gives it (a VOX model's x,
        // y, z), all 0 when no size refused it.
        int modelSize[3] = {0, 0, 0};
    };

    explicit DocumentBudget(int64_t allowed = limit()) : allowed_(allowed) {}

    // Sums saturate far below overflow, whatever a file declares.
    void add(int64_t bytes) { used_ = bytes >= kMost - used_ ? kMost : used_ + bytes; }
    void addUnit() { add(kUnitBytes); }
    // A layer of the given extents (each at least 1) with its grids.
    void addLayer(const int size[3]);
    void addMeshFaces(int64_t faces) { add(faces * (kFaceBytes + kLinesPerFaceBytes)); }

    int64_t used() const { return used_; }
    int64_t allowed() const { return allowed_; }
    bool fits() const { return used_ <= allowed_; }

    // What a stage costs with every layer and merged model meshed, whatever
    // layers are shown: layers once meshed count the faces made of their
    // grids, the others an estimate from their grids (faces counted only
    // when a cheap bound does not already fit). The load of the stage's saved
    // file fits `allowed` whenever this does: it counts the same, with the
    // layers in place (a file does not place them).
    static int64_t stageBytes(const Stage& stage, int64_t allowed = limit());
    // The same with `edited` in place of the stage's current unit (unit
    // mode edits a copy of it; null: the stage's own).
    static int64_t editedBytes(const Stage& stage, const Unit* edited, int64_t allowed = limit());

    // The least a layer added to `unit` adds to the document's estimate,
    // known before it is made: an empty layer of the current layer's size
    // (cloneOf < 0), or a copy of layer cloneOf with its faces, which the
    // merged model counts once more.
    static int64_t addedLayerBytes(const Unit& unit, int cloneOf);
    // The least that resizing every layer of `unit` to `size` adds to the
    // estimate (negative when it lowers it): the grids of the new size in
    // place of the old, with no faces.
    static int64_t resizedLayersBytes(const Unit& unit, const int size[3]);
    // What a copy of `unit` adds to the estimate.
    static int64_t addedCopyBytes(const Unit& unit);
    // What a new unit (one empty layer of 48^3) adds to the estimate.
    static int64_t addedUnitBytes();

    // The faces the mesher makes for a layer: voxel pairs of different state
    // along each axis, the layer's outside counting as empty.
    static int64_t countFaces(const Model& m);
    // The solid voxels of a layer (state 1 or more).
    static int64_t countSolid(const Model& m);

private:
    static constexpr int64_t kMost = INT64_MAX / 4;
    int64_t allowed_;
    int64_t used_ = 0;
};
