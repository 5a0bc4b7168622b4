/*
 * Draws the modal export window and carries out its exports. Opening resets the format and the
 * message, stores the camera and, for a unit, slices the blueprint once for both the preview and
 * the fit test; from then on the pop-up calls back to render the 3-D preview and draw the tabs. A
 * tab edits the process-wide ExportSettings and ends in messageAndButtons, which on ok runs that
 * tab's export action. The actions go through runExport, which leaves the reason of a failure in
 * the settings' message for the following frames to show.
 */
#include "export/ExportWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/FileDialog.h"
#include "app/NumberField.h"
#include "app/Popup.h"
#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "app/SystemInfo.h"
#include "app/ViewPose.h"
#include "app/Widgets.h"
#include "app/WriteMessage.h"
#include "document/Stage.h"
#include "document/Unit.h"
#include "export/BlueprintSlice.h"
#include "export/BlueprintSvg.h"
#include "export/ExportFormat.h"
#include "export/ExportPath.h"
#include "export/ExportSettings.h"
#include "export/FiniteExport.h"
#include "export/StageExport.h"
#include "export/UnitExport.h"

namespace {

constexpr int kPreviewSize = 195;
constexpr const char* kPopupId = "##export window";
constexpr const char* kExportError = "export error";

// Cancelled is kept apart from Failed because the tabs treat it differently: the mesh exports stay
// open after it, the blueprint closes.
enum class Outcome { Cancelled, Written, Failed };

// Asks for the path of the dialog's format and writes it; a refusal (why
// the export cannot be written) is shown instead, with no dialog. A write
// that fails says "export error", the file and why (WriteMessage.h).
Outcome runExport(const ExportDialog* dialog, const std::function<zq::WriteResult(const char*)>& write,
                  const std::string& refusal = {}) {
    // Also wipes the message of the export before, so a cancelled dialog or a successful write
    // leaves none behind.
    exportSettings().message = refusal;
    if (!refusal.empty()) return Outcome::Failed;
    if (!dialog) {
        exportSettings().message = kExportError;
        return Outcome::Failed;
    }
    const std::optional<std::string> path = askExportPath(*dialog);
    if (!path) return Outcome::Cancelled;
    const zq::WriteResult written = write(path->c_str());
    if (written) return Outcome::Written;
    exportSettings().message = writeErrorText(kExportError, written);
    return Outcome::Failed;
}

void previewImage(const zq::FrameBuffer& target) {
    // The vertical texture coordinate runs from 1 to 0 because a frame buffer's first row is its
    // bottom one; the blueprint preview is filled from the top row and is drawn without this flip.
    ImGui::Image((ImTextureID)(intptr_t)target.color, ImVec2(float(target.width), float(target.height)), ImVec2(0, 1),
                 ImVec2(1, 0), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
}

// A group of the right-hand column, n pixels below the preview's top.
void beginColumnRow(float n) {
    // Returns to the line the preview began on, so each group counts its n from the same top and
    // groups may be laid out in any order: the blueprint tab draws row 60 before row 0. The caller
    // must close the group with EndGroup.
    ImGui::SameLine(-1, 210);
    ImGui::BeginGroup();
    if (n > 0) ImGui::Dummy(ImVec2(1, n));
}

void label(const char* text) {
    vspace(2);
    ImGui::SameLine(-1, 3);
    ImGui::Text("%s", text);
    vspace(4);
}

// Red text; an alpha of 0 lays it out unseen.
void redLabel(const char* text, float alpha = 1) {
    vspace(2);
    ImGui::SameLine(-1, 3);
    // The text goes in as an argument, not as the format, because a message can hold a file name
    // with percent signs.
    ImGui::TextColored(ImVec4(0.8f, 0.2f, 0.2f, alpha), "%s", text);
    vspace(4);
}

void voxelField(const char* text, double& value, const char* format) {
    label(text);
    ImGui::PushItemWidth(125);
    // No range is enforced here: the blueprint tab clamps the value after the call, and the mesh
    // sizes are judged only when ok is pressed.
    NumberField::inputDouble("##export voxel", value, 1, 10, format);
    ImGui::PopItemWidth();
}

constexpr float kMessageRow = 145, kButtonsRow = 170, kButtonWidth = 68;

// The row of "ok" and "cancel": 170, and lower by the lines a message has
// beyond its first.
float buttonsRow(const std::string& message) {
    const auto lines = std::count(message.begin(), message.end(), '\n');
    // An empty or one-line message gives 170; one with two line breaks gives 170 plus two line
    // heights.
    return kButtonsRow + float(lines) * ImGui::GetTextLineHeight();
}

// A message from row 145, when there is one.
void messageRow(const std::string& message, float alpha = 1) {
    if (message.empty()) return;
    beginColumnRow(kMessageRow);
    redLabel(message.c_str(), alpha);
    ImGui::EndGroup();
}

// "ok" and "cancel" below the message: whether ok was pressed.
bool exportButtons(bool disabled, const std::string& message) {
    beginColumnRow(buttonsRow(message));
    if (disabled) pushDisabledButtonColors();
    // The disabled colours only change the look and the button still reports a press, so the
    // return value below has to mask it.
    const bool ok = ImGui::Button("ok##export", ImVec2(kButtonWidth, 0));
    // The count must match the number of colours pushDisabledButtonColors pushes.
    if (disabled) ImGui::PopStyleColor(4);
    ImGui::SameLine(0, -1);
    if (ImGui::Button("cancel##export", ImVec2(kButtonWidth, 0))) ImGui::CloseCurrentPopup();
    ImGui::EndGroup();
    return ok && !disabled;
}

// The window sizes itself to what the frame before held, so a message drawn
// first in the frame after ok set it would be cut at the window's edges for
// that frame. Ok's own frame therefore lays the new message and the buttons
// below it out unseen, and the window holds them when they show.
void holdRoomFor(const std::string& message) {
    messageRow(message, 0);
    beginColumnRow(buttonsRow(message));
    // As large as the two buttons with the default gap between them. A dummy takes no input, so
    // the real buttons already drawn in this frame are not doubled.
    ImGui::Dummy(ImVec2(2 * kButtonWidth + ImGui::GetStyle().ItemSpacing.x, ImGui::GetFrameHeight()));
    ImGui::EndGroup();
}

// The message of the last export (unless `withMessage` is false) and the
// buttons: ok runs `action`, and the window closes when that says so. The
// message speaks of the size `field` held and the `format` of its export:
// it goes once the tab's field, its value or the format is another.
void messageAndButtons(bool disabled, bool withMessage, const double& field, const ExportFormat* format,
                       const std::function<bool()>& action) {
    ExportSettings& s = exportSettings();
    // The field's address tells the tabs apart even when their sizes are equal. Null is the
    // blueprint's format, so it never matches a mesh format.
    if (&field != s.judgedField || field != s.judgedValue || format != s.judgedFormat) s.message.clear();
    const std::string& message = s.message;
    // A copy, because the action rewrites the message and the comparison at the end needs the text
    // this frame really drew.
    const std::string shown = withMessage ? message : std::string();
    messageRow(shown);
    if (!exportButtons(disabled, shown)) return;
    // Recorded before the action runs, so that a message it sets matches the field, value and
    // format in the next frame and survives the check above.
    s.judgedField = &field;
    s.judgedValue = field;
    s.judgedFormat = format;
    if (action()) {
        ImGui::CloseCurrentPopup();
        return;
    }
    // If the text is unchanged, the window already has room for it from this frame's own layout.
    if (withMessage && message != shown) holdRoomFor(message);
}

// Pushes two style variables; the caller pops both with PopStyleVar(2) after its radio buttons.
void pushRadioStyle() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(1, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
}

// A skeleton with a single bone counts as having none. The cast is there because bones() is not
// const, though it only reads.
bool hasBones(const Unit& unit) { return const_cast<Skeleton&>(unit.skeleton).bones().count() > 1; }

void formatButton(const ExportFormat& format, const ExportFormat*& chosen) {
    if (ImGui::RadioButton(format.name, chosen == &format)) chosen = &format;
}

// The formats with a unit writer, two to a row; those that need bones only
// for a unit that has them.
void unitFormatButtons(const Unit& unit, const ExportFormat*& chosen) {
    int shown = 0;
    for (const ExportFormat* f : exportFormats()) {
        if (!f->writeUnit || (f->needsBones && !hasBones(unit))) continue;
        // Counts only the buttons drawn, so a format left out leaves no gap: the second and fourth
        // drawn join the row of the one before them.
        if (shown++ % 2 == 1) ImGui::SameLine(-1, 70);
        formatButton(*f, chosen);
    }
}

// The formats with a stage writer, in one row.
void stageFormatButtons(const ExportFormat*& chosen) {
    int shown = 0;
    for (const ExportFormat* f : exportFormats()) {
        if (!f->writeStage) continue;
        if (shown++ > 0) ImGui::SameLine(0, 8);
        formatButton(*f, chosen);
    }
}

std::optional<std::string> showExportDialog(const ExportDialog& d) {
    return saveFileDialog(d.title, currentDirectory() + d.defaultName, {d.pattern}, d.description);
}

void drawUnitModelTab(const Unit& unit) {
    ExportSettings& s = exportSettings();
    ImGui::BeginGroup();
    previewImage(s.unitPreview);
    ImGui::EndGroup();

    beginColumnRow(0);
    voxelField(s.unitFormat->unitSizeLabel, s.unitVoxelSize, "%.3f");
    ImGui::EndGroup();

    beginColumnRow(60);
    ImGui::Text("format");
    pushRadioStyle();
    unitFormatButtons(unit, s.unitFormat);
    ImGui::PopStyleVar(2);
    ImGui::EndGroup();

    messageAndButtons(false, true, s.unitVoxelSize, s.unitFormat, [&unit] { return ExportWindow::exportUnit(unit); });
}

void drawBlueprintTab(const Unit& unit) {
    ExportSettings& s = exportSettings();
    ImGui::BeginGroup();
    ImGui::Image((ImTextureID)(intptr_t)s.blueprintPreview.id, ImVec2(kPreviewSize, kPreviewSize), ImVec2(0, 0),
                 ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
    ImGui::EndGroup();

    beginColumnRow(60);
    voxelField("voxel unit size [mm]", s.blueprintVoxelSize, "%.1f");
    // Clamped before the fit test and messageAndButtons see it, so the value recorded at ok is the
    // one the field still holds in the next frame.
    s.blueprintVoxelSize = ExportWindow::clampBlueprintSize(s.blueprintVoxelSize);
    ImGui::EndGroup();

    beginColumnRow(0);
    label("print size");
    ImGui::PushItemWidth(125);
    ImGui::Combo("##Combo", &s.paperIndex, paperComboItems(), -1);
    ImGui::PopItemWidth();
    ImGui::EndGroup();

    const bool tooLarge = ExportWindow::blueprintTooLarge();
    if (tooLarge) {
        beginColumnRow(120);
        redLabel("voxel > print size");
        ImGui::EndGroup();
    }
    // While the drawings do not fit, the stored message stays hidden and only the red label above
    // the buttons gives the reason.
    messageAndButtons(tooLarge, !tooLarge, s.blueprintVoxelSize, nullptr,
                      [&unit] { return ExportWindow::exportBlueprint(unit); });
}

}  // namespace

void installExportDialog() { setExportDialogShower(showExportDialog); }

// Leaves the settings untouched when no pop-up is free. The unit must outlive the window, since
// the callbacks keep its address.
void openUnitExportWindow(const Unit& unit, const ViewPose& view) {
    Popup* p = Popup::alloc();
    if (!p) return;
    ExportSettings& s = exportSettings();
    // Without this, a format chosen for a unit with bones could stay selected for a unit whose
    // window offers no button for it.
    s.unitFormat = exportFormats().front();
    s.unitPose = view;
    s.message.clear();

    zq::Mem1<zq::Mem2<zq::Col3>> images;
    zq::Mem1<zq::Mem2<int>> marks;
    zq::Mem1<zq::Col3> colours;
    zq::Mem1<int> counts;
    sliceBlueprintLayers(images, marks, colours, counts, unit);
    // blueprintTooLarge reads these sizes in every frame the blueprint tab is drawn, so the unit
    // need not be sliced again.
    s.sliceWidth = images.data[0].dims[0];
    s.sliceHeight = images.data[0].dims[1];
    const zq::Mem2<zq::Col3> preview = ExportWindow::blueprintPreview(images.data[0]);
    const int size[2] = {kPreviewSize, kPreviewSize};
    s.blueprintPreview.set(preview.data, size, 3);

    // The callbacks run after this function has returned, so they capture a pointer by value.
    const Unit* u = &unit;
    Popup::setup(
        p, kPopupId, [u] { ExportWindow::renderUnitPreview(*u); }, [u] { ExportWindow::drawUnitTabs(*u); }, true,
        false);
}

void openStageExportWindow(const Stage& stage, const ViewPose& view) {
    Popup* p = Popup::alloc();
    if (!p) return;
    ExportSettings& s = exportSettings();
    s.stageFormat = exportFormats().front();
    s.stagePose = view;
    s.message.clear();
    const Stage* st = &stage;
    Popup::setup(
        p, kPopupId, [st] { ExportWindow::renderStagePreview(*st); }, [st] { ExportWindow::drawStageTabs(*st); },
        true, false);
}

void ExportWindow::renderUnitPreview(const Unit& unit) {
    ExportSettings& s = exportSettings();
    const int size[2] = {kPreviewSize, kPreviewSize};
    s.unitPreview.resize(size, 4);
    const zq::Mem1<bool> flags = unit.visible;
    const bool frame = false;
    drawModelsOffscreen(s.unitPreview, s.unitPose, unit.currentLayer(), unit.visibleLayers(flags), frame, false);
}

void ExportWindow::renderStagePreview(const Stage& stage) {
    ExportSettings& s = exportSettings();
    const int size[2] = {kPreviewSize, kPreviewSize};
    s.stagePreview.resize(size, 4);
    drawStageOffscreen(s.stagePreview, s.stagePose, stage);
}

void ExportWindow::drawUnitTabs(const Unit& unit) {
    // EndTabBar and EndTabItem may be called only when their Begin returned true. Only the
    // selected tab's body runs, so one ok and one cancel are laid out per frame.
    if (!ImGui::BeginTabBar("export tab", ImGuiTabBarFlags_NoTooltip)) return;
    if (ImGui::BeginTabItem("3d model", nullptr, 0)) {
        drawUnitModelTab(unit);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("blue print", nullptr, 0)) {
        drawBlueprintTab(unit);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

void ExportWindow::drawStageTabs(const Stage& stage) {
    if (!ImGui::BeginTabBar("export tab", ImGuiTabBarFlags_NoTooltip)) return;
    if (ImGui::BeginTabItem("3d model", nullptr, 0)) {
        ExportSettings& s = exportSettings();
        ImGui::BeginGroup();
        previewImage(s.stagePreview);
        ImGui::EndGroup();

        beginColumnRow(0);
        voxelField("voxel unit size [mm]", s.stageVoxelSize, "%.1f");
        ImGui::EndGroup();

        beginColumnRow(60);
        ImGui::Text("format");
        pushRadioStyle();
        stageFormatButtons(s.stageFormat);
        ImGui::PopStyleVar(2);
        ImGui::EndGroup();

        messageAndButtons(false, true, s.stageVoxelSize, s.stageFormat, [&stage] { return exportStage(stage); });
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

bool ExportWindow::exportUnit(const Unit& unit) {
    const ExportSettings& s = exportSettings();
    const ExportFormat& format = *s.unitFormat;
    const double size = s.unitVoxelSize;
    // The size is checked against the unit as it is now, before runExport is entered; a non-empty
    // refusal means neither the dialog nor the writer is called.
    return runExport(
               unitMeshDialog(size, format), [&](const char* path) { return writeUnitMesh(path, unit, size, format); },
               exportSizeRefusal(size, unitExportSizes(unit, format))) == Outcome::Written;
}

bool ExportWindow::exportStage(const Stage& stage) {
    const ExportSettings& s = exportSettings();
    const ExportFormat& format = *s.stageFormat;
    const double size = s.stageVoxelSize;
    return runExport(
               stageMeshDialog(size, format), [&](const char* path) { return writeStageMesh(path, stage, size, format); },
               exportSizeRefusal(size, stageExportSizes(stage, format))) == Outcome::Written;
}

bool ExportWindow::exportBlueprint(const Unit& unit) {
    const ExportSettings& s = exportSettings();
    const PaperSize& paper = paperSizes[std::clamp(s.paperIndex, 0, 2)];
    const double mm = s.blueprintVoxelSize;
    // Passes no refusal, because ok is already disabled while the drawings do not fit. Anything
    // but a failure closes the window, a cancelled dialog included.
    return runExport(&blueprintDialog(), [&](const char* path) {
               return writeBlueprintSvg(path, unit, paper.longSide, paper.shortSide, mm);
           }) != Outcome::Failed;
}

zq::Mem2<zq::Col3> ExportWindow::blueprintPreview(const zq::Mem2<zq::Col3>& slice) {
    const int w = slice.dims[0], h = slice.dims[1];
    // Seven pixels a cell plus the closing line: 10 cells make 71 pixels, which start at (195 -
    // 71) / 2 = 62. A slice wider than 27 cells gets a margin of zero or less and shows only its
    // middle: 30 cells make 211 pixels, start at -8 and lose 8 on each side.
    const int gw = 7 * w + 1, gh = 7 * h + 1;
    const int left = (kPreviewSize - gw) / 2, top = (kPreviewSize - gh) / 2;
    zq::Mem2<zq::Col3> out(kPreviewSize, kPreviewSize);
    out.fill({255, 255, 255});
    for (int r = 0; r < kPreviewSize; ++r)
        for (int c = 0; c < kPreviewSize; ++c) {
            const int j = c - left, i = r - top;
            if (j < 0 || j >= gw || i < 0 || i >= gh) continue;
            const bool line = j % 7 == 0 || i % 7 == 0;
            // The line test also guards the read: at the closing line j is 7 * w, so j / 7 would
            // be w, one past the last column. Within a cell, j = 8 to 13 all give column 1.
            out.data[c + kPreviewSize * r] = line ? zq::Col3{85, 85, 85} : slice.data[j / 7 + w * (i / 7)];
        }
    return out;
}

// Clamping twice changes nothing, since 2 and 40 are exact in single precision and a value already
// rounded to it stays the same; the field can therefore be clamped in every frame without
// drifting.
double ExportWindow::clampBlueprintSize(double mm) { return double(float(std::min(40.0, std::max(2.0, mm)))); }

bool ExportWindow::blueprintTooLarge() {
    const ExportSettings& s = exportSettings();
    // The index is clamped just as in exportBlueprint, so the test and the written file use the
    // same paper.
    const PaperSize& paper = paperSizes[std::clamp(s.paperIndex, 0, 2)];
    return !blueprintGrid(s.sliceWidth, s.sliceHeight, paper.longSide, paper.shortSide, s.blueprintVoxelSize).fits();
}
