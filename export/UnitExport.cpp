/*
 * Exports one unit through a format's writer, with or without asking for a path. The dialog route
 * first checks that a dialog is worth showing, asks for the path and then goes through
 * writeUnitMesh, which makes the full checks before it calls the writer. Plain mesh formats end in
 * writeMergedMesh, which fills the mesh and writes it.
 */
#include "export/UnitExport.h"

#include "document/Unit.h"
#include "document/ValueBounds.h"
#include "export/ExportFormat.h"
#include "export/ExportPath.h"
#include "export/FiniteExport.h"
#include "zq/Mesh.h"

zq::WriteResult writeMergedMesh(const char* path, const Unit& unit, ExportMesh& mesh) {
    // Held until the file is written, whatever happens to the unit's pointer.
    const std::shared_ptr<Model> merged = unit.merged;
    // Returning here leaves mesh and any file at path untouched.
    if (!merged) return zq::WriteResult(zq::WriteError::NothingToWrite, path);
    mesh.add(merged->getPoseMat(), merged->mesh->triangles, merged->mesh->colors);
    return mesh.write(path);
}

zq::WriteResult writeUnitMesh(const char* path, const Unit& unit, double voxelSize, const ExportFormat& format) {
    // Numbers out of bounds could reach the file as infinities.
    if (!format.writeUnit || !ValueBounds::unit(unit) ||
        !exportSizeRefusal(voxelSize, unitExportSizes(unit, format)).empty())
        return zq::WriteResult(zq::WriteError::Unstorable, path);
    return format.writeUnit(path, unit, voxelSize);
}

const ExportDialog* unitMeshDialog(double voxelSize, const ExportFormat& format) {
    // The pointer leads into format itself, so format must outlive its use.
    return format.writeUnit && validVoxelSize(voxelSize) ? &format.dialog : nullptr;
}

bool exportUnitMesh(const Unit& unit, double voxelSize, const ExportFormat& format) {
    const ExportDialog* dialog = unitMeshDialog(voxelSize, format);
    if (!dialog) return false;
    const std::optional<std::string> path = askExportPath(*dialog);
    if (!path) return false;
    return bool(writeUnitMesh(path->c_str(), unit, voxelSize, format));
}
