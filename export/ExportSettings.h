// ExportSettings.h - what the export window keeps for the whole run: the
// preview cameras and targets of both windows, their formats and voxel
// sizes, the blueprint's millimetres per voxel and print size, and the size
// of the unit's blueprint slices. Nothing of it is saved; a new run starts
// from the initial values.
#pragma once

#include <string>

#include "app/ViewPose.h"
#include "export/ExportFormat.h"
#include "zq/FrameBuffer.h"
#include "zq/Texture.h"

struct PaperSize {
    const char* label;  // the "print size" combo's item
    int longSide;       // millimetres
    int shortSide;
};

// A4, A3 and A2, long side first.
extern const PaperSize paperSizes[3];
// The combo's items: the three labels, each ended by a zero byte, then one more.
const char* paperComboItems();

struct ExportSettings {
    ViewPose unitPose;                // camera of the unit preview, the view at opening
    const ExportFormat* unitFormat = exportFormats().front();  // the first at every opening
    double unitVoxelSize = 1.0;
    double blueprintVoxelSize = 5.0;  // millimetres per voxel, 2 .. 40
    int paperIndex = 0;               // entry of paperSizes
    int sliceWidth = 0;               // the unit's blueprint slices, in cells
    int sliceHeight = 0;
    zq::FrameBuffer unitPreview;      // 195 x 195, 4 samples
    zq::Texture blueprintPreview;     // 195 x 195 RGB: the lowest slice
    ViewPose stagePose;
    const ExportFormat* stageFormat = exportFormats().front();  // the first at every opening
    double stageVoxelSize = 1.0;
    zq::FrameBuffer stagePreview;
    std::string message;              // why the last export failed; empty when it did not
    // What the message judged: the size field of its tab, the value the
    // field held then and the format (null for the blueprint). The message
    // goes as soon as any of them is another.
    const double* judgedField = nullptr;
    double judgedValue = 0;
    const ExportFormat* judgedFormat = nullptr;
};

// The process-wide record.
ExportSettings& exportSettings();
