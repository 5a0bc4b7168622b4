#include "export/UnitExport.h"

#include "document/Unit.h"
#include "export/ColladaExport.h"
#include "export/ExportMesh.h"
#include "export/ExportPath.h"
#include "zq/Mesh.h"

namespace {

bool unitFormat(int format) { return format == kExportPly || format == kExportStl || format == kExportDae; }

}  // namespace

bool writeUnitMesh(const char* path, const Unit& unit, double voxelSize, int format) {
    if (!unitFormat(format) || !validVoxelSize(voxelSize)) return false;
    if (format == kExportDae) return exportCollada(path, unit, voxelSize);
    // Held until the file is written, whatever happens to the unit's pointer.
    const std::shared_ptr<Model> merged = unit.merged;
    if (!merged) return false;
    ExportMesh mesh(format, voxelSize);
    mesh.add(zq::transformMesh(merged->getPoseMat(), merged->mesh->triangles), merged->mesh->colors);
    return mesh.write(path);
}

bool exportUnitMesh(const Unit& unit, double voxelSize, int format) {
    if (!unitFormat(format) || !validVoxelSize(voxelSize)) return false;
    const std::optional<std::string> path = askExportPath(*meshDialog(format));
    if (!path) return false;
    return writeUnitMesh(path->c_str(), unit, voxelSize, format);
}
