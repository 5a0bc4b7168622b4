#include "unit/UnitFill.h"

#include <imgui.h>

#include <algorithm>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Overlay.h"
#include "app/SceneDraw.h"
#include "unit/ConnectedComponents.h"
#include "unit/UnitBlock.h"

bool fillComponent(Unit& unit, const zq::Vec3& point, int mirror) {
    Model& m = *unit.layers.data[unit.layerIndex];
    const float p[3] = {point.x, point.y, point.z};
    int c[3];
    for (int a = 0; a < 3; ++a) c[a] = std::clamp(roundHalfAway(p[a]), 0, m.size[a] - 1);
    const int seed = m.index(c[0], c[1], c[2]);
    if (m.state.data[seed] < 0) return false;
    const short colour = m.color.data[seed];
    zq::Mem3<int> labels;
    labelComponentRoots3D(labels, m, &colour);
    const int root = labels.data[seed];
    const int sx = m.size[0], sy = m.size[1], sz = m.size[2];
    const bool mix = unit.colorIndex >= 1024;
    const short flat = short(unit.colorIndex);
    const auto colourAt = [&](int x, int y, int z) { return mix ? colorAt(unit.colorMix, x, y, z) : flat; };
    bool changed = false;
    if (mirror < 1) {
        // Each write touches its own voxel: planes can go side by side.
#pragma omp parallel for schedule(static) reduction(|| : changed) if (long(sx) * sy * sz >= 32768)
        for (int z = 0; z < sz; ++z)
            for (int y = 0; y < sy; ++y)
                for (int x = 0; x < sx; ++x)
                    if (labels.data[m.index(x, y, z)] == root)
                        changed = writeVoxel(m, x, y, z, 0, colourAt(x, y, z)) || changed;
        return changed;
    }
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x)
                if (labels.data[m.index(x, y, z)] == root)
                    changed |= setVoxelMirrored(m, x, y, z, 0, colourAt(x, y, z), mirror);
    return changed;
}

void UnitFill::fill() {
    const UnitPick& hover = pickState.hover;
    if (!hover.valid || hover.kind != 1) return;
    const UndoMark mark = openUnitStep(unitHistory);
    Unit& u = currentUnit();
    if (fillComponent(u, hover.hitCell, unitOptions.mirror))
        u.updateCurrentLayer();
    else
        takeBackUnitStep(unitHistory, mark);
}

void UnitFill::onMouseButton(int button, int action, int) {
    if (action != 1) return;
    if (button == 0) fill();
    if (button == 2) UnitBlock::takeHoverColour();
}

void UnitFill::drawView() {
    if (spaceHeld() || ImGui::GetIO().WantCaptureMouse) return;
    const float noPan[2] = {0, 0};
    loadProjection(makeViewCamParam(view), noPan, 1, 1, 10000);
    const UnitPick& hover = pickState.hover;
    if (hover.kind != 1) return;
    const Unit& u = currentUnit();
    const zq::Mat M = u.currentLayer()->getMat();
    const zq::Col3 colour = currentColorRGB(u);
    drawVoxelFaceHighlight(view, M, hover.hitCell, zq::subVec(hover.emptyCell, hover.hitCell), colour, 1);
    drawCursorCube(view, M, hover.hitCell, colour, 1);
}
