// UnitDraw.h - the draw tool (UnitToolId::Draw): a round brush of 6 to 40 pixels
// painted over the 3-D view. The voxels of the current layer whose faces are
// seen under the brush take the current colour (or the mix); voxels hidden
// behind others, or behind other visible layers (unless transparent mode is
// on), keep theirs. Only colours change, so the mesh keeps its faces and only
// its vertex colours are refreshed.
//
// What is visible comes from an identifier image: the current layer drawn
// with every face in the colour of its voxel's index (x + sx y + sx sy z as
// R + 256 G + 65536 B), the other visible layers white, read back into
// memory. It is made when the tool becomes current, after a key release, and
// after any view or document change once no button is held and the camera
// rests; between renders a stroke paints on the last image.
//
// A left drag paints each new segment at once; a right drag paints the
// straight line from the press to the release only at the release. The
// press opens one undo step for the stroke, taken back at the release when
// nothing changed.
#pragma once

#include "unit/ScreenStroke.h"
#include "unit/UnitUtil.h"
#include "unit/VoxelEdit.h"
#include "zq/CamParam.h"
#include "zq/Pose.h"

class UnitDraw : public UnitUtil, public virtual CoreIF {
public:
    // What the tool keeps between events; resetRecord puts it back as at start-up.
    struct Record {
        ScreenStroke stroke;
        zq::Mem2<zq::Col3> idImage;   // view-sized, row 0 at the top; 0xFFFFFF none
        bool refreshPending = false;  // the identifier image is out of date
        bool strokeChanged = false;   // a write of the current stroke changed a voxel
        UnitStep strokeStep;          // the step the stroke's press opened

        void reset() { *this = Record(); }
    };
    static Record record;

    void resetRecord() override { record.reset(); }
    void enter() override;
    void drawPanel() override;
    void drawView() override;
    void onKey(const ToolEvent& e) override;
    void onMouseButton(const ToolEvent& e) override;
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;

    // Renders the identifier image of the current view.
    static void renderIdImage();
    // Paints the current stroke into the unit of its undo step (its first
    // point opens the step).
    static void applyStroke();
    // Recolours the voxels of the unit's current layer seen under the discs
    // of the densified stroke in the identifier image: every second pixel of
    // each disc whose identifier its four neighbours share, when the pixel
    // lies within the disc's radius less half a voxel's size in pixels.
    static bool paintStroke(Unit& unit, const zq::Mem2<zq::Col3>& ids, const zq::CamParam& camera,
                            const zq::Pose& viewPose, const zq::Mem1<zq::Vec3>& points, int mirror);
    // The layer's 512 used-colour flags from its voxels (state 0 or more).
    static void markVisible(Model& layer);
};
