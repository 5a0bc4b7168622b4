// StageExport.h - the whole stage as one mesh file, written by the format's
// stage writer (its row, ExportFormat.h; PLY and STL have one).
//
// Every layout contributes the visible layers of its unit, each layer's own
// display mesh placed by the layer's transform and then by the layout's,
// whose height is first corrected so that the unit stands on the layout's
// position: y - ceilf(box min y * scale y), box being the unit's box in its
// own space (before the layout's rotation; LayoutLift::WholeSingle). Each layer of each layout is one
// part of the format's ExportMesh (writeLayoutsAs), which multiplies all
// coordinates by the voxel size: PLY welds the corners of each part apart
// (layers and layouts never share vertices), STL keeps every triangle. Parts
// follow layouts, then layers; faces keep the display mesh order.
#pragma once

#include "export/ExportMesh.h"

class Stage;
struct ExportDialog;
struct ExportFormat;

// False for a format without a stage writer or a voxel size that is not
// above zero, false when the dialog is cancelled, else the writer's result.
bool exportStageMesh(const Stage& stage, double voxelSize, const ExportFormat& format);
// The save dialog of that export; null when it would fail without one.
const ExportDialog* stageMeshDialog(double voxelSize, const ExportFormat& format);
// The same export to a path chosen beforehand (no dialog). A format without
// a stage writer, a stage out of bounds or a voxel size the format cannot
// write is refused as WriteError::Unstorable; else the writer's result.
zq::WriteResult writeStageMesh(const char* path, const Stage& stage, double voxelSize, const ExportFormat& format);
// Every visible layer of every layout added to mesh, and mesh written to path.
zq::WriteResult writeLayoutsMesh(const char* path, const Stage& stage, ExportMesh& mesh);
// The stage writer of a plain mesh format: writeLayoutsMesh into a new Mesh.
template <class Mesh>
zq::WriteResult writeLayoutsAs(const char* path, const Stage& stage, double voxelSize) {
    Mesh mesh(voxelSize);
    return writeLayoutsMesh(path, stage, mesh);
}
