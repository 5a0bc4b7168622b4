// StageExport.h - the whole stage as one mesh file (PLY or STL).
//
// Every layout contributes the visible layers of its unit, each layer's own
// display mesh placed by the layer's transform and then by the layout's,
// whose height is first corrected so that the unit stands on the layout's
// position: y - ceilf(box min y * scale y), box being the unit's box in its
// own space (before the layout's rotation). All coordinates are multiplied by
// the voxel size. PLY welds the corners of each layer of each layout apart
// (layers and layouts never share vertices) and gives each face the colour of
// its first corner; STL keeps every triangle. Faces follow layouts, then
// layers, then the display mesh order.
#pragma once

#include "export/ExportMesh.h"

class Stage;
struct ExportDialog;
struct ExportFormat;

// False for a format without a stage writer (only PLY and STL have one) or a
// voxel size that is not above zero, false when the dialog is cancelled, else
// the writer's result.
bool exportStageMesh(const Stage& stage, double voxelSize, const ExportFormat& format);
// The save dialog of that export; null when it would fail without one.
const ExportDialog* stageMeshDialog(double voxelSize, const ExportFormat& format);
// The same export to a path chosen beforehand (no dialog).
bool writeStageMesh(const char* path, const Stage& stage, double voxelSize, const ExportFormat& format);
// The layouts' PLY or STL file.
bool writeLayoutsMesh(const char* path, const Stage& stage, double voxelSize, ExportMesh::Kind kind);
