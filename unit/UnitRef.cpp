/*
 * Loads a picture as the unit's reference image and moves or scales it. loadFile decodes the file
 * and uploads the texture first, and only when both succeed does placeImage replace the old
 * picture and the reference tool become pending. onCursor and onScroll then change the offset and
 * scale kept in the unit's refImage.
 */
#include "unit/UnitRef.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/LoadMessage.h"
#include "app/MainWindow.h"
#include "app/ToolRegistry.h"
#include "document/PictureReader.h"

void UnitRef::placeImage(Unit::RefImage& ref, std::shared_ptr<const zq::Mem2<zq::Col4>> pixels,
                         std::shared_ptr<zq::Texture> texture, int viewWidth) {
    ref.pixels = std::move(pixels);
    ref.texture = std::move(texture);
    ref.offset[0] = ref.offset[1] = 0;
    ref.alpha = 0.5f;
    // A 400 pixel wide picture in a view 1000 wide gets scale 2. No limit applies here; the first
    // wheel notch brings the scale into 0.1 .. 8.
    ref.scale = float(viewWidth * 0.8 / ref.width());
}

bool UnitRef::loadFile(const std::string& path) {
    auto pixels = std::make_shared<zq::Mem2<zq::Col4>>();
    const LoadError why = readPicture(path.c_str(), *pixels);
    if (why != LoadError::None) {
        showLoadError(path, why);
        return false;
    }
    // The picture goes to the graphics card before the unit's old one is let go.
    auto texture = std::make_shared<zq::Texture>();
    const int size[2] = {pixels->dims[0], pixels->dims[1]};
    if (!texture->set(pixels->data, size, 4) || texture->id == 0) {
        showLoadError(path, LoadError::TooLarge);
        return false;
    }
    placeImage(currentUnit().refImage, std::move(pixels), std::move(texture), MainWindow::getViewRect()[2]);
    pendingTool = unitTool(UnitToolId::Ref);
    return true;
}

void UnitUtil::loadReferenceImage() {
    const FileDialogAnswer path =
        openFileDialog("load img", "", {"*.bmp", "*.png", "*.jpg", "*.jpeg"}, "bmp, png, jpg, jpeg");
    if (path && !path->empty()) UnitRef::loadFile(*path);
}

void UnitRef::scaleBy(Unit::RefImage& ref, double y) {
    const float old = ref.scale;
    const float next = float(std::clamp(old + old * 0.04 * y, 0.1, 8.0));
    // The ratio comes from the clamped scale, so at a limit it is 1 and the offset stays. From
    // scale 1 a notch of 1 gives 1.04, and an offset of 100 becomes 104.
    const float ratio = next / old;
    ref.scale = next;
    ref.offset[0] = float(double(ref.offset[0]) * ratio);
    ref.offset[1] = float(double(ref.offset[1]) * ratio);
}

void UnitRef::onCursor(const ToolEvent& e) {
    const double dx = e.drag[0], dy = e.drag[1];
    if (!(std::sqrt(dx * dx + dy * dy) > 0)) return;
    if (!e.buttonHeld(GLFW_MOUSE_BUTTON_LEFT) && !e.buttonHeld(GLFW_MOUSE_BUTTON_MIDDLE)) return;
    Unit::RefImage& ref = currentUnit().refImage;
    ref.offset[0] += float(dx);
    ref.offset[1] += float(dy);
}

void UnitRef::onScroll(const ToolEvent& e) { scaleBy(currentUnit().refImage, e.dy); }
