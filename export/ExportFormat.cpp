/*
 * Lists the format rows in a static array, so the returned span outlives the call.
 */
#include "export/ExportFormat.h"

#include "export/ColladaExport.h"
#include "export/PlyMesh.h"
#include "export/PmxExport.h"
#include "export/StlMesh.h"

std::span<const ExportFormat* const> exportFormats() {
    static const ExportFormat* const formats[] = {&kExportPly, &kExportStl, &kExportDae, &kExportPmx};
    return formats;
}
