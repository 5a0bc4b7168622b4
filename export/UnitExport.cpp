#include "export/UnitExport.h"

#include "document/Unit.h"
#include "document/ValueBounds.h"
#include "export/ColladaExport.h"
#include "export/ExportMesh.h"
#include "export/ExportPath.h"
#include "export/PmxExport.h"
#include "zq/Mesh.h"

namespace {

bool unitFormat(int format) { return format >= kExportPly && format <= kExportPmx; }

}  // namespace

bool writeUnitMesh(const char* path, const Unit& unit, double voxelSize, int format) {
    // Numbers out of bounds could reach the file as infinities.
    if (!unitFormat(format) || !validVoxelSize(voxelSize) || !ValueBounds::unit(unit)) return false;
    if (format == kExportDae) return exportCollada(path, unit, voxelSize);
    if (format == kExportPmx) return exportPmx(path, unit, voxelSize);
    // Held until the file is written, whatever happens to the unit's pointer.
    const std::shared_ptr<Model> merged = unit.merged;
    if (!merged) return false;
    ExportMesh mesh(format, voxelSize);
    mesh.add(merged->getPoseMat(), merged->mesh->triangles, merged->mesh->colors);
    return mesh.write(path);
}

const ExportDialog* unitMeshDialog(double voxelSize, int format) {
    return unitFormat(format) && validVoxelSize(voxelSize) ? meshDialog(format) : nullptr;
}

bool exportUnitMesh(const Unit& unit, double voxelSize, int format) {
    const ExportDialog* dialog = unitMeshDialog(voxelSize, format);
    if (!dialog) return false;
    const std::optional<std::string> path = askExportPath(*dialog);
    if (!path) return false;
    return writeUnitMesh(path->c_str(), unit, voxelSize, format);
}
