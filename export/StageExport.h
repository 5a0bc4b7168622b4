// StageExport.h - the whole stage as one PLY or STL mesh.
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

class Stage;
struct ExportDialog;

// Format kExportPly or kExportStl. False without a dialog for another format
// or a voxel size that is not above zero, false when the dialog is
// cancelled, else the writer's result.
bool exportStageMesh(const Stage& stage, double voxelSize, int format);
// The save dialog of that export; null when it would fail without one.
const ExportDialog* stageMeshDialog(double voxelSize, int format);
// The same export to a path chosen beforehand (no dialog).
bool writeStageMesh(const char* path, const Stage& stage, double voxelSize, int format);
