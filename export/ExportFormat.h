// ExportFormat.h - the mesh formats of the exports. A format is one row,
// defined in its writer's own file beside the writer (PlyMesh.h, StlMesh.h,
// ColladaExport.h, PmxExport.h): its name, its save dialog, its writers of a
// unit and of the whole stage, what the export windows show for it, and the
// texture written beside the file.
// exportFormats() names the rows in the windows' order; a format without a
// unit (or stage) writer is not offered for units (or stages).
//
//   writeUnitMesh(path, unit, 0.1, kExportStl);
//   for (const ExportFormat* f : exportFormats()) if (f->writeStage) ...
//
// A new format is its writer's file with its row, and its entry in
// exportFormats(): the windows, the dialogs and the checks all read the rows.
//
// Every writer writes its file through zq::File and ends it with finish();
// one with a texture beside the file (writeTriangleAtlas, into a
// zq::FileReplacement) ends the file with complete() and puts both in place
// with zq::FileReplacement::commitAll. So a write that fails at any point
// reports failure and leaves the old files as they were. ExportWritesTest
// holds every row to this: it runs each row's unit and stage writer with
// failures armed in zq::FileReplacement (no temporary file, a full disk, a
// failed sync or rename, in the first or the second file) and expects false
// and the folder as it was. A writer that opens its file with fopen passes
// its own tests and fails that one: the armed failures never reach it, so it
// reports success over a file it has already overwritten.
#pragma once

#include <span>

#include "export/ExportPath.h"
#include "zq/WriteResult.h"

class Unit;
class Stage;

struct ExportFormat {
    const char* name;    // the window's radio button label
    ExportDialog dialog;  // the save dialog, whose extension completes the path
    // The writers, to a chosen path with a voxel size above zero; null where
    // the format has no such export. A failure names the file and why.
    zq::WriteResult (*writeUnit)(const char* path, const Unit& unit, double voxelSize);
    zq::WriteResult (*writeStage)(const char* path, const Stage& stage, double voxelSize);
    const char* unitSizeLabel;  // the unit window's voxel size field, with its length unit
    bool needsBones;            // offered for a unit only when its skeleton has bones
    // The texture the writer puts beside the file (atlasPaths, TriangleAtlas.h);
    // null when it writes the one file alone.
    const char* atlasSuffix;
    // The smallest difference of two coordinates the file tells apart: the
    // last decimal written, or the smallest normal single-precision number
    // (FiniteExport.h bounds the voxel size by it).
    double quantum;
    // Whether the writer weighs vertices to bones by squared lengths.
    bool squaresLengths;
};

// The quanta of the rows: six decimals, or single precision.
inline constexpr double kSixDecimals = 1e-6;
inline constexpr double kSingleNormal = 1.17549435082228750797e-38;  // FLT_MIN

// The unit window's voxel size labels.
inline constexpr const char* kSizeInMillimetres = "voxel unit size [mm]";
inline constexpr const char* kSizeInMetres = "voxel unit size [m]";

// Every format, in the windows' order; the windows open on the first.
std::span<const ExportFormat* const> exportFormats();
