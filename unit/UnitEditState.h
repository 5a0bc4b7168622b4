// UnitEditState.h - unit mode's editing state, one record for the whole
// process (UnitData::unitEdit): the edit core's brush size, the layer tool's
// preview displacement and the layer the floating layer was written from,
// and what the side window and its panels (file menu, view-axis button,
// layer list, palette, skeleton panels, option window) remember between
// frames. A default-constructed record is the state at start-up, so
// `UnitData::unitEdit = {}` is the reset. The display options and the
// floating layer itself are read by the shell and the document too: they are
// the shell's (CoreData::shell.unitOptions) and the document's
// (floatingLayer); the pick state is its own record (UnitData::pickState).
#pragma once

#include <array>
#include <memory>

#include "app/CtrlUtil.h"
#include "document/HistoryStep.h"
#include "zq/Pose.h"
#include "zq/Quat.h"
#include "zq/Vec.h"

class Bone;
class Model;

struct UnitEditState {
    static constexpr int kLayerRows = 20;  // a unit holds at most 20 layers
    static constexpr int kPaletteSwatches = 512;

    int brushSize = 2;  // 1 .. 8, a power of two on the wheel
    // Displacement of the drawn unit while the layer tool previews a move.
    zq::Pose layerPreviewPose = {{0, 0, 0, 1}, zq::Vec3(0, 0, 0)};
    // The current layer (as stored in the unit) that the floating layer was
    // last written from. When the current layer is another one (a history
    // move, a palette move under a preview), the floating layer is stale:
    // its tool writes it again before it is shown or put down.
    std::shared_ptr<Model> floatingBase;
    // The mirror flags the floating layer was last written with: when the
    // option window has changed them since, the floating layer is stale too.
    int floatingMirror = 0;

    // The side window: the "file" menu, the new-file pop-up's size, and the
    // View tool button's highlight for the next frame.
    CtrlUtil::FileMenuState fileMenu;
    int newFileSize = 48;
    int axisWidgetState = 0;

    struct LayerPanel {
        int layerMenuIndex = -1;  // the layer of the last context menu, and the one dragged
        int renameRequest = -1;   // the layer whose name field opens next frame
        int renameIndex = -1;     // the layer whose name is being edited
        unsigned char layerHover[kLayerRows] = {};
    } layerPanel;

    struct PalettePanel {
        unsigned char swatchHover[kPaletteSwatches] = {};  // swatch j was hovered last frame
        unsigned char lineButtonHover = 0;                 // the row's line button was hovered last frame
        int hoverRow = -1;                                 // first index of the row with the line button; -1 none
        int dragSource = -1;                               // the palette index being dragged
        float pickerOpenColor[4] = {};                     // the entry's colour when its picker opened
        int lineHue = 0;                                   // the ramp chosen in the line pop-up
        int lineStart = 0;                                 // the first palette index of the row it fills
        // The line pop-up was drawn this frame: its row keeps the line button
        // while the pointer crosses the view to reach it.
        bool linePopupShown = false;
        UnitStep pickerStep;       // the undo step of the open colour picker
        unsigned pickerPopup = 0;  // that picker's ImGui pop-up id
    } palettePanel;

    struct BonePanel {
        int boneTemplateIndex = 1;                       // 0 "basic", 1 "human"
        std::array<int, 2> boneWindowSize = {216, 260};  // width, height
        int boneIkIndex = -1;                            // the IK entry shown in "pmx"
        const Bone* boneIkBone = nullptr;                // the bone boneIkIndex was last reset for
    } bonePanel;

    struct OptionWindow {
        unsigned char collapseOnce = 1;  // collapse the window at its next display
        int height = 150;
        zq::Vec3 shownAngles = zq::Vec3(0, 0, 0);  // degrees, as last shown in the "camera" tab
        zq::Quat shownRotation = {0, 0, 0, 1};     // the rotation those angles describe
        bool anglesShown = false;                  // shownAngles was filled from the view
    } optionWindow;
};
