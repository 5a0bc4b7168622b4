// UnitLayer.h - the layer settings tool (UnitToolId::Layer), reached through the
// layer panel's "config" button: the unit's name (changed as it is typed),
// and the voxel size of every layer with a shift and a quarter turn about Y
// of their content. Size, shift and turn are previewed (a box of the new size
// in the view, the scene drawn shifted and turned) and carried out by "ok":
// every layer is resampled into the new size in one undo step, in parallel
// over the z slices. "cancel" and leaving the tool drop them; a resize the
// document budget refuses keeps the tool open with them.
//
// Sizes stay within 8 .. 512 per axis and 192^3 voxels in all; a turn is a
// multiple of 90 degrees in -180 .. 180.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "document/HistoryStep.h"
#include "unit/UnitUtil.h"

class UnitLayer : public UnitUtil, public virtual CoreIF {
public:
    // What the tool keeps between events; resetRecord puts it back as at start-up.
    struct Record {
        UnitStep appliedStep;  // the undo step of the applies since the tool was entered
        std::array<int, 3> size = {48, 48, 48};
        std::array<int, 3> startSize = {48, 48, 48};
        std::array<int, 3> offset = {0, 0, 0};
        int angle = 0;
        std::shared_ptr<Model> resampleTarget;

        void reset() { *this = Record(); }
    };
    static Record record;

    void resetRecord() override { record.reset(); }
    void enter() override;
    void leave() override;
    void reset() override;
    void drawPanel() override;
    void drawView() override;
    // Undo takes the applied step back; undo and redo drop the preview.
    void onHistoryKey(int n) override;

    static void clearPreview();
    static void drawSettings();
    // Carries out the resize; false when the budget refused it (the unit
    // stays as it was).
    static bool apply();
    // Resamples source into resampleTarget: the new size of the box, the
    // content centred, shifted by offset and turned by angle about Y.
    static void resample(const Model& source, const IntBox& box, const std::array<int, 3>& offset, int angle);

    // The edited sizes after a frame of the panel: each 8 .. 512, and capped
    // so that the three never hold much more than 192^3 voxels.
    static std::array<int, 3> limitSize(std::array<int, 3> typed);
    // A typed turn as a multiple of 90 in -180 .. 180.
    static int limitAngle(int typed);
    // The name as edited: at most size - 1 bytes, cut between UTF-8
    // characters, terminated.
    static void nameBuffer(const std::string& name, char* buffer, size_t size);
};
