/*
 * Recolours the connected region of equally coloured voxels under the cursor. A left press hands
 * the hovered pick to fill, which opens the undo step and lets fillComponent work on that step's
 * unit. The region is found in full before the first write: the layer is cut into runs along x,
 * runs that touch share a root, and each run with the seed's root is repainted. The layer is
 * updated only if a voxel changed.
 */
#include "unit/UnitFill.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/Overlay.h"
#include "app/SceneDraw.h"
#include "unit/ConnectedComponents.h"
#include "unit/UnitBlock.h"
#include "unit/VoxelEdit.h"

bool fillComponent(Unit& unit, const zq::Vec3& point, int mirror) {
    Model& m = *unit.layers.data[unit.layerIndex];
    const float p[3] = {point.x, point.y, point.z};
    int c[3];
    // On a 48-wide axis, 47.6 rounds to 48 and is clamped to 47, so the seed index stays inside
    // the grid.
    for (int a = 0; a < 3; ++a) c[a] = std::clamp(roundHalfAway(p[a]), 0, m.size[a] - 1);
    const int seed = m.index(c[0], c[1], c[2]);
    if (m.state.data[seed] < 0) return false;
    const short colour = m.color.data[seed];
    VoxelRuns runs;
    // Labelling must be finished before any voxel is written, because writing changes the colours
    // by which the region is recognised.
    labelRuns(runs, m, &colour);
    const int root = runs.root[size_t(runs.runAt(c[0], c[1], c[2]))];
    const int sx = m.size[0], sy = m.size[1], sz = m.size[2];
    // Writes the voxels of the component's runs in plane z, in scan order.
    const auto plane = [&](int z, auto write) {
        bool changed = false;
        for (int y = 0; y < sy; ++y) {
            const int row = y + sy * z;
            for (int k = runs.rowStart[size_t(row)]; k < runs.rowStart[size_t(row) + 1]; ++k) {
                if (runs.root[size_t(k)] != root) continue;
                // x1 is exclusive: a run with x0 = 3 and x1 = 6 covers voxels 3, 4 and 5.
                for (int x = runs.x0[size_t(k)]; x < runs.x1[size_t(k)]; ++x)
                    changed |= write(x, y, z, x + sx * row, paintColorAt(unit, x, y, z));
            }
        }
        return changed;
    };
    bool changed = false;
    if (mirror < 1) {
        // Without mirror images every write is the writer's recolouring of
        // its own voxel: planes go side by side.
        const auto own = [&](int, int, int, int i, short colour) { return recolourVoxel(m, i, colour); };
#pragma omp parallel for schedule(static) reduction(|| : changed) if (long(sx) * sy * sz >= 32768)
        // plane stands left of || so that it runs for every z; the other way round, the first
        // change would skip the planes after it.
        for (int z = 0; z < sz; ++z) changed = plane(z, own) || changed;
        return changed;
    }
    const auto mirrored = [&](int x, int y, int z, int, short colour) {
        return setVoxelMirrored(m, x, y, z, 0, colour, mirror);
    };
    // A mirror image can fall in another plane than its source, so these planes are written one
    // after another.
    for (int z = 0; z < sz; ++z) changed |= plane(z, mirrored);
    return changed;
}

void UnitFill::fill(const UnitPick& hover) {
    if (!hover.valid || hover.kind != 1) return;
    editStep(unitHistory, StepEdits::currentLayer, [&](UnitStep& step) {
        Unit& u = step.unit();
        // False leaves before the layer update, for an empty seed as well as for a region that
        // already has the paint colour.
        if (!fillComponent(u, hover.hitCell, unitOptions.mirror)) return false;
        u.updateCurrentLayer();
        return true;
    });
}

void UnitFill::onMouseButton(const ToolEvent& e) {
    if (!e.isPress()) return;
    if (e.button == GLFW_MOUSE_BUTTON_LEFT) fill(e.pick<UnitPickState>().hover);
    if (e.button == GLFW_MOUSE_BUTTON_MIDDLE) UnitBlock::takeHoverColour(e);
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
    // The difference of the two cells gives the face's direction: hit (3, 4, 5) with empty (3, 4,
    // 6) gives (0, 0, 1).
    drawVoxelFaceHighlight(view, M, hover.hitCell, zq::subVec(hover.emptyCell, hover.hitCell), colour, 1);
    drawCursorCube(view, M, hover.hitCell, colour, 1);
}
