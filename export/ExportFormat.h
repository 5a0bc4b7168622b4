// ExportFormat.h - the mesh formats of the exports, one descriptor each: its
// name, its save dialog, the writers of a unit and of the whole stage, and
// what the export windows show for it. The windows list the formats in the
// order of exportFormats(); a format without a unit (or stage) writer is not
// offered for units (or stages).
//
//   writeUnitMesh(path, unit, 0.1, kExportStl);
//   for (const ExportFormat* f : exportFormats()) if (f->writeStage) ...
//
// A new format is a row here and its writer: the windows, the dialogs and the
// checks all read the rows.
#pragma once

#include <span>

#include "export/ExportPath.h"

class Unit;
class Stage;

struct ExportFormat {
    const char* name;    // the window's radio button label
    ExportDialog dialog;  // the save dialog, whose extension completes the path
    // The writers, to a chosen path with a voxel size above zero; null where
    // the format has no such export.
    bool (*writeUnit)(const char* path, const Unit& unit, double voxelSize);
    bool (*writeStage)(const char* path, const Stage& stage, double voxelSize);
    const char* unitSizeLabel;  // the unit window's voxel size field, with its length unit
    bool needsBones;            // offered for a unit only when its skeleton has bones
};

extern const ExportFormat kExportPly;
extern const ExportFormat kExportStl;
extern const ExportFormat kExportDae;
extern const ExportFormat kExportPmx;

// Every format, in the windows' order.
std::span<const ExportFormat* const> exportFormats();
