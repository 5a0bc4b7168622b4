#include "unit/UnitLayer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/EditState.h"
#include "app/NumberField.h"
#include "app/Overlay.h"
#include "app/SceneDraw.h"
#include "app/ToolRegistry.h"
#include "app/Widgets.h"
#include "unit/ToolSettings.h"
#include "zq/Encoding.h"

UnitLayer::Record UnitLayer::record;

namespace {

constexpr long long kMaxVoxels = 192LL * 192 * 192;

std::array<int, 3> layerSize() {
    const int* s = currentUnit().currentLayer()->size;
    return {s[0], s[1], s[2]};
}

// A label, then the field, as the size and transform rows lay them out.
bool intRow(int axis, const char* label, const char* id, int* value, int step, int flags) {
    fieldRowLabel(label);
    ImGui::PushID(axis);
    const bool changed = NumberField::inputInt(id, *value, step, step, flags);
    ImGui::PopID();
    ImGui::PopStyleVar(2);
    return changed;
}

}  // namespace

std::array<int, 3> UnitLayer::limitSize(std::array<int, 3> s) {
    for (int i = 0; i < 3; ++i) {
        const int v = std::clamp(s[i], 8, 512);
        const long long others = (long long)std::max(s[(i + 1) % 3], 1) * std::max(s[(i + 2) % 3], 1);
        long long cap = kMaxVoxels / others;
        cap -= cap % 8;
        s[i] = std::min(v, int(std::clamp(cap, 8LL, 512LL)));
    }
    return s;
}

int UnitLayer::limitAngle(int typed) {
    int a = typed / 90 * 90;
    if (a < -180) a = 90;
    if (a > 180) a = -90;
    return a;
}

void UnitLayer::nameBuffer(const std::string& name, char* buffer, size_t n) { copyToTextField(name, buffer, n); }

void UnitLayer::resample(const Model& source, const IntBox& box, const std::array<int, 3>& o, int a) {
    if (!record.resampleTarget) record.resampleTarget = std::make_shared<Model>();
    Model& t = *record.resampleTarget;
    const int N[3] = {box[3], box[4], box[5]};
    // Every target voxel is written below, so the grids are sized without a fill.
    for (int k = 0; k < 3; ++k) t.size[k] = N[k];
    t.gridScale = 1.0f;
    t.state.resize(3, N, nullptr);
    t.color.resize(3, N, nullptr);
    t.usedColors = source.usedColors;
    t.name = source.name;
    t.transform = source.transform;
    const int* S = source.size;
    const double rad = -a * std::numbers::pi / 180;
    const double c = std::round(std::cos(rad)), s = std::round(std::sin(rad));
    // A shift may be anything a field holds: the source positions are
    // worked out in 64 bits.
    long long d[3];
    for (int k = 0; k < 3; ++k) d[k] = (N[k] - S[k]) / 2 + (long long)o[k];
    const double cx = (N[0] - 1) * 0.5, cz = (N[2] - 1) * 0.5;
    const long long planeS = (long long)S[0] * S[1], planeN = (long long)N[0] * N[1];
    const signed char* srcState = source.state.data;
    const short* srcColour = source.color.data;
    signed char* dstState = t.state.data;
    short* dstColour = t.color.data;
    // Slices go to the threads in groups of kSlices; within a group the
    // voxels are visited in tiles of kSlices x kRow, so that the reads, which
    // a quarter turn scatters over the source's slices, stay close together.
    constexpr int kSlices = 8, kRow = 64;
    const int groups = (N[2] + kSlices - 1) / kSlices;
#pragma omp parallel
    {
        // Per voxel (x, z) of the group: the source column x' + z' * plane of the turn, or -1.
        std::vector<long long> column(size_t(kSlices) * N[0]);
#pragma omp for schedule(static)
        for (int g = 0; g < groups; ++g) {
            const int z0 = g * kSlices, z1 = std::min(N[2], z0 + kSlices);
            for (int z = z0; z < z1; ++z)
                for (int x = 0; x < N[0]; ++x) {
                    const double zr = z - cz - o[2], xr = x - cx - o[0];
                    const long long zs = std::llround(zr * c - xr * s + cz + o[2]) - d[2];
                    const long long xs = std::llround(zr * s + xr * c + cx + o[0]) - d[0];
                    const bool inside = xs >= 0 && xs < S[0] && zs >= 0 && zs < S[2];
                    column[size_t(z - z0) * N[0] + x] = inside ? xs + planeS * zs : -1;
                }
            for (int y = 0; y < N[1]; ++y) {
                const long long ys = y - d[1];
                const bool rowInside = ys >= 0 && ys < S[1];
                const long long srcRow = (long long)S[0] * ys;
                for (int x0 = 0; x0 < N[0]; x0 += kRow) {
                    const int x1 = std::min(N[0], x0 + kRow);
                    for (int z = z0; z < z1; ++z) {
                        const long long* col = &column[size_t(z - z0) * N[0]];
                        const long long row = planeN * z + (long long)N[0] * y;
                        for (int x = x0; x < x1; ++x) {
                            signed char state = -127;
                            short colour = -1;
                            if (rowInside && col[x] >= 0) {
                                const long long i = col[x] + srcRow;
                                if (srcState[i] >= 0) {
                                    state = srcState[i];
                                    colour = srcColour[i];
                                }
                            }
                            dstState[row + x] = state;
                            dstColour[row + x] = colour;
                        }
                    }
                }
            }
        }
    }
}

bool UnitLayer::apply() {
    if (record.size == layerSize() && record.offset == std::array<int, 3>{0, 0, 0} && record.angle == 0) return true;
    // New grids past the budget are refused before anything is resampled,
    // and the apply before stays.
    const int size[3] = {record.size[0], record.size[1], record.size[2]};
    if (!admitsGrowth(unitHistory, DocumentBudget::resizedLayersBytes(currentUnit(), size))) return false;
    // Each apply replaces the one before: the step is made afresh from the
    // unit as it was before the first apply since the tool was entered.
    record.appliedStep.takeBack();
    record.appliedStep = UnitStep(unitHistory);
    Unit& u = record.appliedStep.unit();
    const IntBox box = {0, 0, 0, record.size[0], record.size[1], record.size[2]};
    for (int i = 0; i < u.layerCount(); ++i) {
        resample(*u.layers.data[i], box, record.offset, record.angle);
        u.replaceModel((signed char)i, record.resampleTarget);
        u.layers.data[i]->updateMesh(u);
    }
    // The layers took copies: the scratch grids go, rather than stay as
    // large as the largest resize made.
    record.resampleTarget.reset();
    // What the resampled faces add is known only now.
    return record.appliedStep.admit();
}

void UnitLayer::enter() {
    reset();
    record.appliedStep.keep();
    record.size = record.startSize = layerSize();
    record.offset = {0, 0, 0};
    record.angle = 0;
}

void UnitLayer::leave() {
    record.appliedStep.keep();
    record.size = record.startSize = layerSize();
    reset();
}

void UnitLayer::reset() { clearPreview(); }

void UnitLayer::clearPreview() { unitEdit.layerPreviewPose = {zq::unitQuat({0, 0, 0, 1}), zq::Vec3(0, 0, 0)}; }

void UnitLayer::onHistoryKey(int n) {
    // Heard as a key is: only while the current layer is shown (after the
    // step). Over a hidden layer the applied step stays the tool's; taking it
    // back later finds the ring already stepped back over it.
    if (!currentLayerVisible()) return;
    if (n < 0) {
        // The controller has already stepped back over the applied step.
        record.appliedStep.takeBack();
        record.size = layerSize();
        record.offset = {0, 0, 0};
        record.angle = 0;
    }
    reset();
}

void UnitLayer::drawPanel() { drawSidePanel(drawSettings); }

void UnitLayer::drawSettings() {
    ImGui::BeginChild("##side2", ImVec2(0, sidePanelHeight(2)), false, ImGuiWindowFlags_NoScrollbar);
    vspace(2);
    Unit& u = currentUnit();
    ImGui::BeginGroup();
    ImGui::Text("unit name");
    char name[256];
    nameBuffer(u.name, name, sizeof name);
    if (ImGui::InputText("##unit name", name, 255, 0)) u.name = name;
    ImGui::EndGroup();

    static const char* letters[4] = {"X", "Y", "Z", "A"};
    vspace(2);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(95);
    ImGui::Text("voxel size");
    for (int i = 0; i < 3; ++i)
        intRow(i, letters[i], "##edit_layer size", &record.size[i], 8, ImGuiInputTextFlags_EnterReturnsTrue);
    record.size = limitSize(record.size);
    ImGui::PopItemWidth();
    ImGui::EndGroup();

    vspace(2);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(95);
    ImGui::Text("transform");
    for (int i = 0; i < 3; ++i) intRow(i, letters[i], "##edit_layer offset", &record.offset[i], 1, 0);
    intRow(3, letters[3], "##edit_layer offset", &record.angle, 90, 0);
    record.angle = limitAngle(record.angle);
    ImGui::PopItemWidth();
    ImGui::EndGroup();

    vspace(1);
    int pressed = bottomButtons("ok", "cancel");
    // A refused resize leaves the settings open with what was typed, so
    // that a size can be lowered and tried again.
    if (pressed == 1 && !apply()) pressed = 0;
    if (pressed == 2) record.appliedStep.takeBack();
    if (pressed) {
        shell.pendingTool = unitTool(UnitToolId::View);
        shell.unitViewRedraw = true;
    }
    if (pressed == 1)
        clearPreview();
    else
        unitEdit.layerPreviewPose = {zq::quatRotY(record.angle * std::numbers::pi / 180),
                                     zq::Vec3(record.offset[0], record.offset[1], record.offset[2])};
    ImGui::EndChild();
}

void UnitLayer::drawView() {
    const float noPan[2] = {0, 0};
    loadProjection(makeViewCamParam(shell.view), noPan, 1, 1, 10000);
    const Model& layer = *currentUnit().currentLayer();
    zq::Mat M = layer.getPoseMat();
    const double c[3] = {-(record.size[0] - 1) / 2.0, -(record.size[1] - 1) / 2.0, -(record.size[2] - 1) / 2.0};
    for (int r = 0; r < 3; ++r) {
        double t = M(r, 3);
        for (int k = 0; k < 3; ++k) t += double(M(r, k)) * c[k];
        M(r, 3) = float(t);
    }
    const int box[6] = {0, 0, 0, record.size[0], record.size[1], record.size[2]};
    drawRegionBox(shell.view, M, box, {100, 100, 200}, true);
}
