// UnitExport.h - one unit as a mesh file, by format index.
//
// PLY and STL are built from the unit's merged model (its visible layers
// fused voxel by voxel in the grid of the first layer, without the layers'
// own transforms): the merged model's render triangles through its pose
// matrix, times the voxel size; PLY welds over the whole model and gives each
// face the colour of its first corner. COLLADA and PMX are handed whole to
// exportCollada and exportPmx, which build their meshes from the visible
// layers.
//
// Callers rebuild the merged model first (Unit::rebuildMerged); a unit that
// has none is not exported.
#pragma once

class Unit;
struct ExportDialog;

// kExportPly, kExportStl, kExportDae or kExportPmx. False without a dialog for another
// format or a voxel size that is not above zero, false when the dialog is
// cancelled, else the writer's result.
bool exportUnitMesh(const Unit& unit, double voxelSize, int format);
// The save dialog of that export; null when it would fail without one.
const ExportDialog* unitMeshDialog(double voxelSize, int format);
// The same export to a path chosen beforehand (no dialog).
bool writeUnitMesh(const char* path, const Unit& unit, double voxelSize, int format);
