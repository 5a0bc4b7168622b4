#include "export/ExportFormat.h"

#include "export/ColladaExport.h"
#include "export/ExportMesh.h"
#include "export/PmxExport.h"
#include "export/StageExport.h"
#include "export/UnitExport.h"

namespace {

constexpr const char* kMillimetres = "voxel unit size [mm]";
constexpr const char* kMetres = "voxel unit size [m]";

}  // namespace

const ExportFormat kExportPly = {
    "ply",
    {"save ply", "/model.ply", "*.ply", "ply format", "ply"},
    [](const char* path, const Unit& unit, double size) { return writeMergedMesh(path, unit, size, ExportMesh::Ply); },
    [](const char* path, const Stage& stage, double size) {
        return writeLayoutsMesh(path, stage, size, ExportMesh::Ply);
    },
    kMillimetres,
    false,
};

const ExportFormat kExportStl = {
    "stl",
    {"save stl", "/model.stl", "*.stl", "stl format", "stl"},
    [](const char* path, const Unit& unit, double size) { return writeMergedMesh(path, unit, size, ExportMesh::Stl); },
    [](const char* path, const Stage& stage, double size) {
        return writeLayoutsMesh(path, stage, size, ExportMesh::Stl);
    },
    kMillimetres,
    false,
};

const ExportFormat kExportDae = {
    "dae", {"save dae", "/model.dae", "*.dae", "dae format", "dae"}, exportCollada, nullptr, kMetres, false,
};

const ExportFormat kExportPmx = {
    "pmx", {"save pmx", "/model.pmx", "*.pmx", "pmx format", "pmx"}, exportPmx, nullptr, kMillimetres, true,
};

std::span<const ExportFormat* const> exportFormats() {
    static const ExportFormat* const formats[] = {&kExportPly, &kExportStl, &kExportDae, &kExportPmx};
    return formats;
}
