// UnitExport.h - one unit as a mesh file of a given format, written by the
// format's unit writer (its row, ExportFormat.h).
//
// The plain mesh formats (PLY, STL) are built from the unit's merged model
// (its visible layers fused voxel by voxel in the grid of the first layer,
// without the layers' own transforms): the merged model's render triangles
// through its pose matrix, times the voxel size, gathered whole into the
// format's ExportMesh (writeMergedAs). COLLADA and PMX are handed whole to
// exportCollada and exportPmx, which build their meshes from the visible
// layers.
//
// Callers rebuild the merged model first (Unit::rebuildMerged); a unit that
// has none is not exported.
#pragma once

#include "export/ExportMesh.h"

class Unit;
struct ExportDialog;
struct ExportFormat;

// False for a format without a unit writer or a voxel size that is not above
// zero, false when the dialog is cancelled, else the writer's result.
bool exportUnitMesh(const Unit& unit, double voxelSize, const ExportFormat& format);
// The save dialog of that export; null when it would fail without one.
const ExportDialog* unitMeshDialog(double voxelSize, const ExportFormat& format);
// The same export to a path chosen beforehand (no dialog). A format without
// a unit writer, a unit out of bounds or a voxel size the format cannot
// write is refused as WriteError::Unstorable; else the writer's result.
zq::WriteResult writeUnitMesh(const char* path, const Unit& unit, double voxelSize, const ExportFormat& format);
// The merged model added to mesh as one part, and mesh written to path;
// WriteError::NothingToWrite for a unit without a merged model.
zq::WriteResult writeMergedMesh(const char* path, const Unit& unit, ExportMesh& mesh);
// The unit writer of a plain mesh format: writeMergedMesh into a new Mesh.
template <class Mesh>
zq::WriteResult writeMergedAs(const char* path, const Unit& unit, double voxelSize) {
    Mesh mesh(voxelSize);
    return writeMergedMesh(path, unit, mesh);
}
