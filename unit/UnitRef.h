// UnitRef.h - the reference image: a PNG, BMP or JPEG picture laid half
// transparent over the unit view as a tracing guide, fixed to the view rather
// than to the scene, and the reference tool (UnitToolId::Ref), that moves it by a
// left or middle drag and scales it with the wheel about the view's centre.
//
// The picture belongs to the unit state in memory (Unit::RefImage): undo and
// redo carry it, project files do not; every undo step shares its pixels.
// Loading it (the option window's "load") decodes the file as 8-bit RGBA
// whatever it stores (document/PictureReader.h), centres it at 80 percent of
// the view's width with opacity 0.5, and makes the reference tool current. A
// file that does not load leaves the unit's picture as it was and says why
// in the "error" pop-up.
#pragma once

#include <memory>
#include <string>

#include "document/Unit.h"
#include "unit/UnitUtil.h"
#include "zq/Mem.h"

class UnitRef : public UnitUtil, public virtual CoreIF {
public:
    void drawPanel() override { drawSidePanel(); }
    void onCursor(const ToolEvent& e) override;
    void onScroll(const ToolEvent& e) override;

    // Takes the picture and its texture as the unit's reference image:
    // centred, 80 percent of viewWidth wide, opacity 0.5.
    static void placeImage(Unit::RefImage& ref, std::shared_ptr<const zq::Mem2<zq::Col4>> pixels,
                           std::shared_ptr<zq::Texture> texture, int viewWidth);
    // Loads the file as the current unit's picture and makes the tool current;
    // false (with the "error" pop-up) when it does not load.
    static bool loadFile(const std::string& path);
    // One wheel notch of y: the scale times 1 + 0.04 y within 0.1 .. 8, the
    // offset scaled alike so the point at the view's centre stays.
    static void scaleBy(Unit::RefImage& ref, double y);
};
