// ThumbnailDraw.cpp - the 52 x 52 picture of a unit shown in the stage's unit
// list: its visible layers drawn with the shared scene drawing, framed by the
// camera's unit framing in an orthographic view, on a transparent white
// background, row 0 at the top.
#include "app/ThumbnailDraw.h"

#include <GL/glew.h>

#include <vector>

#include "app/CoreView.h"
#include "app/SceneDraw.h"
#include "document/Unit.h"
#include "zq/FrameBuffer.h"

namespace {

constexpr int kThumbSize = 52;

// One target for all units, made on first use and kept until exit.
zq::FrameBuffer& thumbnailTarget() {
    static zq::FrameBuffer target;
    return target;
}

}  // namespace

void drawUnitThumbnail(Unit& unit, bool force) {
    zq::FrameBuffer& target = thumbnailTarget();
    const int size[2] = {kThumbSize, kThumbSize};
    target.resize(size, 4);
    if (!force && unit.thumbnail.width >= 2) return;
    if (target.width == 0 || target.height == 0) return;

    const zq::Pose fit = CoreView::fitView(unit);
    ViewPose view;
    view.rot = fit.rot;
    view.pos = fit.pos;
    view.pivot = zq::Vec3(0, 0, 0);
    view.perspective = false;
    const zq::CamParam cam = makeViewCamParam(view, size);
    const float offset[2] = {0, 0};

    target.bind();
    loadProjection(cam, offset, 1, 1, 10000);
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawModels(view, unit.visibleLayers(unit.visible), 1);
    target.unbind();
    target.resolve();

    std::vector<unsigned char> read(size_t(kThumbSize) * kThumbSize * 4);
    std::vector<unsigned char> image(read.size());
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glReadPixels(0, 0, kThumbSize, kThumbSize, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const size_t row = size_t(kThumbSize) * 4;
    for (int r = 0; r < kThumbSize; ++r)
        std::copy(read.begin() + row * (kThumbSize - 1 - r), read.begin() + row * (kThumbSize - r),
                  image.begin() + row * r);
    unit.thumbnail.set(image.data(), size, 4);
}

void installThumbnailDrawer() { Unit::thumbnailDrawer = drawUnitThumbnail; }
