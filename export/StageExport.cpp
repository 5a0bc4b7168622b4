/*
 * Exports a whole stage as one mesh in a chosen format. exportStageMesh picks the dialog, asks for
 * a path and calls writeStageMesh, which checks the values before handing over to the format's own
 * stage writer. writeLayoutsMesh feeds the placed visible layers of the layouts into an ExportMesh
 * and has it write the result.
 */
#include "export/StageExport.h"

#include "document/Stage.h"
#include "document/ValueBounds.h"
#include "export/ExportFormat.h"
#include "export/ExportPath.h"
#include "export/FiniteExport.h"
#include "zq/Mesh.h"

zq::WriteResult writeLayoutsMesh(const char* path, const Stage& stage, ExportMesh& mesh) {
    for (int i = 0; i < stage.layouts.count(); ++i) {
        const Layout& layout = stage.layouts.data[i];
        const Unit& unit = *layout.unit;
        const zq::Mat L = layoutPlacement(liftedTransform(layout, LayoutLift::WholeSingle));
        const zq::Mem1<bool> mask = unit.visible;
        const zq::Mem1<std::shared_ptr<Model>> layers = unit.visibleLayers(mask);
        for (int k = 0; k < layers.count(); ++k) {
            const Model* layer = layers.data[k].get();
            if (!layer) continue;
            // The layer's pose acts first, then the layout's placement; swapping the factors would
            // put layers in the wrong place.
            const zq::Mat N = zq::mulMat(L, layer->getPoseMat());
            mesh.add(N, layer->mesh->triangles, layer->mesh->colors);
        }
    }
    return mesh.write(path);
}

zq::WriteResult writeStageMesh(const char* path, const Stage& stage, double voxelSize, const ExportFormat& format) {
    // Numbers out of bounds could reach the file as infinities.
    if (!format.writeStage || !ValueBounds::stage(stage) ||
        !exportSizeRefusal(voxelSize, stageExportSizes(stage, format)).empty())
        return zq::WriteResult(zq::WriteError::Unstorable, path);
    return format.writeStage(path, stage, voxelSize);
}

const ExportDialog* stageMeshDialog(double voxelSize, const ExportFormat& format) {
    // The result points into format, so it is valid only as long as format is.
    return format.writeStage && validVoxelSize(voxelSize) ? &format.dialog : nullptr;
}

bool exportStageMesh(const Stage& stage, double voxelSize, const ExportFormat& format) {
    const ExportDialog* dialog = stageMeshDialog(voxelSize, format);
    if (!dialog) return false;
    const std::optional<std::string> path = askExportPath(*dialog);
    // Having no path is reported like a failed write: false, with nothing written.
    if (!path) return false;
    return bool(writeStageMesh(path->c_str(), stage, voxelSize, format));
}
