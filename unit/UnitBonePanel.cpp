/*
 * Draws the bone list or the template chooser in the side panel, and the window that edits the
 * selected bone. Both read the current unit's skeleton afresh each frame, and they share its
 * selected pointer with the view's handle tool: a click in the list decides what the window shows
 * and what the handle moves. Building a template and deleting a bone replace parts of the skeleton
 * and run inside an edit step, while the fields write straight into the bone. Since such a step
 * can leave earlier bone pointers behind, deletion goes by list index and comes after the last use
 * of the bone.
 */
#include "unit/UnitBonePanel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/EditState.h"
#include "app/FieldScope.h"
#include "app/NumberField.h"
#include "app/Widgets.h"
#include "app/WindowState.h"
#include "document/HistoryStep.h"
#include "document/ValueBounds.h"
#include "unit/UnitBone.h"
#include "unit/UnitUtil.h"
#include "zq/Encoding.h"

namespace {

// What the panels remembers between frames: unit mode's editing record.
UnitEditState::BonePanel& panel() { return UnitData::unitEdit.bonePanel; }

const ImVec4 kListBackground(0.91f, 0.91f, 0.91f, 0.9f);
const ImVec4 kSelectedText(0.5f, 0.5f, 1, 1);
const ImVec4 kDeleteText(0.8f, 0.2f, 0.2f, 1);

// The place of bone b in the skeleton's list; -1 when it is not there.
int indexOf(Skeleton& skeleton, const Bone* b) {
    // The list is built anew on each call, so the index fits the skeleton as it is now; the
    // callers use it to tell one bone's fields from another's.
    const zq::Mem1<Bone*> bones = skeleton.bones();
    for (int i = 0; i < bones.count(); ++i)
        if (bones.data[i] == b) return i;
    return -1;
}

// Counts the ancestors: 0 for the root, 1 for its children.
int depthOf(const Bone& b) {
    int n = 0;
    for (const Bone* p = b.parent; p; p = p->parent) ++n;
    return n;
}

// Tests the item submitted last, so it must directly follow that item. It answers on the press,
// not on the release as a button's own result does.
bool pressedOver(int button, ImGuiHoveredFlags flags) {
    return ImGui::IsMouseClicked(button) && ImGui::IsItemHovered(flags);
}

// The look of a list row: tight spacing, a transparent button, the
// highlighted row in blue. The caller pops with the scope.
void rowStyle(StyleScope& style, bool highlighted) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    // The counts must match the pushes above, because the scope pops as many as they say; the
    // highlighted row adds a fourth colour.
    style.vars += 3;
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
        ImGui::PushStyleColor(c, ImVec4(0, 0, 0, 0));
    style.colors += 3;
    if (highlighted) {
        ImGui::PushStyleColor(ImGuiCol_Text, kSelectedText);
        ++style.colors;
    }
}

// A 256-byte text field on the name; every edit renames at once.
void nameField(const char* label, std::string& name) {
    char buffer[256];
    // The buffer is refilled from the name each frame and copied back after an edit alone, so
    // merely showing a name never changes it. The field holds up to 255 bytes and the terminator.
    UnitBonePanel::fillNameBuffer(buffer, name);
    if (ImGui::InputText(label, buffer, sizeof buffer)) name = buffer;
}

// One bone row; returns true when the bone menu is to open.
bool boneRow(int i, Bone* b, Skeleton& skeleton) {
    StyleScope style;
    rowStyle(style, b == skeleton.selected);
    // The row number goes into the id, so two bones with the same name remain separate buttons.
    ImGui::PushID(i);
    ImGui::BeginGroup();
    // 5 pixels per level, so a bone three levels below the root is indented by 15.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 5.0f * depthOf(*b));
    ImGui::Button((b->name + "##bone row").c_str());
    ImGui::EndGroup();
    ImGui::PopID();
    bool openMenu = false;
    // Tests the group just closed. The flag lets the row count as hovered although the press has
    // made an item active.
    if (pressedOver(0, ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        skeleton.selected = b;
        // A bone chosen from the list gets its handle at the tail, even if the last one was picked
        // by its middle in the view.
        UnitBone::record.boneBodyPicked = false;
        UnitBone::record.boneUndoPending = true;
    }
    // This flag lets a right press on another row through while a popup is open, so the menu can
    // move straight to that bone.
    if (pressedOver(1, ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
        skeleton.selected = b;
        openMenu = true;
    }
    return openMenu;
}

void boneMenu() {
    if (!ImGui::BeginPopup("menu##bone")) return;
    // Reads the selection the row has just set, and copes with none, as after a deletion.
    Bone* b = currentUnit().skeleton.selected;
    if (b) {
        ImGui::PushItemWidth(110);
        {
            const FieldScope fields("bone", indexOf(currentUnit().skeleton, b));
            nameField("##name side_unit", b->name);
        }
        ImGui::PopItemWidth();
        ImGui::Separator();
        vspace(4);
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Text, kDeleteText);
        // Nothing below touches b again, which matters because the deletion replaces the unit it
        // came from.
        if (ImGui::Selectable("delete##side_model")) UnitBonePanel::deleteSelectedBone();
        ImGui::PopStyleColor();
    }
    ImGui::EndPopup();
}

void boneList(float height) {
    Skeleton& skeleton = currentUnit().skeleton;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kListBackground);
    ImGui::BeginGroup();
    ImGui::BeginChild("##bones list", ImVec2(0, height - 40), false, ImGuiWindowFlags_NoScrollbar);
    // The pointers stay valid through the loop, because a row changes the selection but not the
    // skeleton's structure.
    const zq::Mem1<Bone*> bones = skeleton.bones();
    bool openMenu = false;
    // The |= evaluates its right side each time, so the rows after the one that asks for the menu
    // are still drawn.
    for (int i = 0; i < bones.count(); ++i) openMenu |= boneRow(i, bones.data[i], skeleton);
    ImGui::EndChild();
    ImGui::EndGroup();
    ImGui::PopStyleColor();
    // Opened here and not in the row: ImGui forms a popup's id from the current id stack, and
    // inside the row's id and child window it would not match the one boneMenu asks for.
    if (openMenu) ImGui::OpenPopup("menu##bone");
    boneMenu();
}

void templateChooser() {
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(-1, 6);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(90);
    static const char* const items[] = {"basic", "human"};
    ImGui::Combo("##combo", &panel().boneTemplateIndex, items, 2);
    const float w = ImGui::GetWindowWidth();
    // At a window width of 200, f is 6 and the button's offset 6 + 80 + 17 - 5 = 98; at 300, f is
    // 14 and the offset 14 + 80 + 63 - 5 = 152.
    const float f = std::max(0.1f * (w - 160), 6.0f);
    // Offsets in a group count from the group's left edge, 5 pixels in.
    ImGui::SameLine(f + 80 + (w - 160 - f) / 2 - 5);
    if (pressButton("init", 80)) {
        editStep(unitHistory, [](UnitStep& step) {
            Unit& u = step.unit();
            // Skeleton and layer both come from the step's unit. The layer may be null, in which
            // case the template is built at scale 1.
            UnitBone::applyTemplate(u.skeleton, panel().boneTemplateIndex, u.layer(u.layerIndex).get());
            return true;
        });
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
}

// The callback through which ImGui::Combo reads its entries. The text it hands out belongs to the
// vector, which must outlive the call; an index out of range yields false.
bool itemText(void* data, int i, const char** out) {
    const auto& items = *static_cast<const std::vector<std::string>*>(data);
    if (i < 0 || i >= int(items.size())) return false;
    *out = items[size_t(i)].c_str();
    return true;
}

bool targetCombo(const char* label, int* item, std::vector<std::string>& items) {
    return ImGui::Combo(label, item, itemText, &items, int(items.size()));
}

// Two combos a row, the first 1 pixel from the window's left edge.
void comboPlace(int k) {
    if (k % 2 == 0) {
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::SetCursorPosX(1);
    } else {
        ImGui::SameLine();
    }
}

// The refs hold layer indices while the combos count one higher, because entry 0 is the "all" or
// "non" line. A bone with more than six refs shows the first six, and the others stay untouched.
void targetLayers(const Unit& unit, Bone& b) {
    vspace(6);
    ImGui::PushItemWidth(90);
    ImGui::SetCursorPosX(7);
    ImGui::Text("target layers");
    std::vector<std::string> items = UnitBonePanel::targetItems(unit, b);
    constexpr int kMaxTargets = 6;
    // Counted once, so the loop and the place of the extra combo refer to the same state even if
    // an entry is changed on the way.
    const int n = b.refs.count();
    int removed = -1;
    for (int k = 0; k < std::min(n, kMaxTargets); ++k) {
        comboPlace(k);
        char label[32];
        std::snprintf(label, sizeof label, "##combo%d", k);
        // A ref to layer 2 shows entry 3; picking entry 1 stores layer 0, and picking entry 0
        // marks the ref for removal.
        int item = b.refs.data[k] + 1;
        if (targetCombo(label, &item, items)) {
            if (item >= 1)
                b.refs.data[k] = item - 1;
            else
                removed = k;
        }
    }
    // The extra combo appears while there are fewer refs than layers and a place is left: three
    // refs on three layers show none, two refs show one at place 2, the start of the second row.
    if (n < unit.layerCount() && n < kMaxTargets) {
        comboPlace(n);
        int item = 0;
        if (targetCombo("##b combo new", &item, items) && item >= 1) {
            const int layer = item - 1;
            b.refs.append(&layer, 1);
        }
    }
    // Put off until the loop is over, which reads refs up to the count taken before it.
    if (removed >= 0) b.removeLayerRef(removed);
    ImGui::PopItemWidth();
}

// A labelled three-number row: label at 5 pixels (2 lower), field at fieldX,
// taking numbers within +-bound.
bool vectorRow(const char* text, const char* label, zq::Vec3& v, float fieldX, double bound) {
    ImGui::BeginGroup();
    vspace(2);
    ImGui::SetCursorPosX(5);
    ImGui::Text("%s", text);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::SetCursorPosX(fieldX);
    ImGui::PushItemWidth(ImGui::GetWindowWidth() - fieldX - 8);
    // Edits a copy and writes it back after an edit alone, so a value such as 1.25 keeps its
    // digits although the field shows one decimal.
    float f[3] = {v.x, v.y, v.z};
    const bool edited = NumberField::inputFloat3(label, f, "%.1f", bound);
    ImGui::PopItemWidth();
    if (edited) v = zq::Vec3(f[0], f[1], f[2]);
    return edited;
}

// The name, link, vectors and target layers of bone number `bone` of the
// list; the typed fields under a scope of the bone.
void boneFields(Unit& unit, Bone& b, int bone) {
    ImGui::BeginGroup();
    {
        const FieldScope fields("bone", bone);
        ImGui::SetCursorPosX(7);
        ImGui::Text("name");
        ImGui::SameLine();
        ImGui::SetCursorPosX(49);
        ImGui::PushItemWidth(ImGui::GetWindowWidth() - 49 - 8);
        nameField("##editbone", b.name);
        ImGui::PopItemWidth();
        ImGui::SetCursorPosX(7);
        ImGui::Text("link");
        ImGui::SameLine();
        ImGui::SetCursorPosX(51);
        ImGui::Text("%s", b.parent ? b.parent->name.c_str() : "[root]");
        vspace(6);
        // A project file keeps bones within ValueBounds' range.
        if (b.parent) vectorRow("V0", "##V0", b.pos, 49, ValueBounds::kMaxCoordinate);
        // The root shows this row alone, since V0, the offset from the parent's tail, needs a
        // parent.
        vectorRow("V1", "##V1", b.vec, 49, ValueBounds::kMaxCoordinate);
    }
    // With a single layer there is nothing to choose between, and the root takes no targets.
    if (unit.layerCount() >= 2 && b.parent) targetLayers(unit, b);
    ImGui::EndGroup();
}

void basicTab(Unit& unit, Bone& b, int bone) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(2, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    vspace(6);
    // Remembered so that the delete button can be placed from the top of the tab, however tall the
    // fields above it turn out.
    const float top = ImGui::GetCursorPosY();
    boneFields(unit, b, bone);

    // The delete button at the bottom, centred.
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(0, top));
    ImGui::BeginGroup();
    vspace(ImGui::GetWindowHeight() - 68);
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 60) / 2);
    ImGui::PushStyleColor(ImGuiCol_Text, kDeleteText);
    const bool remove = pressButton("delete##bone", 60);
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    ImGui::PopStyleVar(2);
    // Deleted after the group, the colour and both style variables are closed, and as the last
    // act, because unit and b may be out of date afterwards.
    if (remove) UnitBonePanel::deleteSelectedBone();
}

// Entry i of the bone's IK list belongs to link i of its chain. The index of the entry on show is
// kept in the panel's record and has to be brought back into range whenever the list may have
// shrunk.
void pmxTab(Bone& b, int bone) {
    // A different bone starts at its first entry. The stored pointer serves for this comparison
    // and is not followed here.
    if (&b != panel().boneIkBone) {
        panel().boneIkIndex = 0;
        panel().boneIkBone = &b;
    }
    const std::vector<Bone*> chain = UnitBonePanel::ikChain(b);
    const int links = int(chain.size());
    int& index = panel().boneIkIndex;
    // With an empty list this gives -1, which the test before the limit fields turns away.
    if (index >= b.ik.count()) index = b.ik.count() - 1;
    vspace(6);
    ImGui::BeginGroup();
    ImGui::SetCursorPosX(5);
    ImGui::Text("IK");
    // Entries can be added up to one per link, so a foot with two bones between it and the root
    // gets at most two here. A bone directly under the root has no links and shows no "+".
    if (b.ik.count() < links) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(49);
        if (pressButton("+##bone", 22)) {
            const Bone::IK entry;
            b.ik.append(&entry, 1);
        }
    }
    if (b.ik.count() >= 1) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(77);
        // Takes the last entry, whichever is highlighted, so the remaining ones keep their links.
        if (pressButton("-##bone", 22)) b.ik.erase(b.ik.count() - 1);
    }
    ImGui::EndGroup();
    // "-" may just have removed the entry on show.
    if (index >= b.ik.count()) index = b.ik.count() - 1;

    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(2, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    vspace(2);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kListBackground);
    ImGui::BeginChild("##ik list", ImVec2(0, 70), false, ImGuiWindowFlags_NoScrollbar);
    // Bounded by both counts, because a bone may hold more entries than its chain has links; the
    // surplus is kept but not listed.
    for (int i = 0; i < std::min(b.ik.count(), links); ++i) {
        StyleScope style;
        rowStyle(style, i == index);
        vspace(1);
        ImGui::SetCursorPosX(2);
        ImGui::PushID(i);
        ImGui::Button((chain[size_t(i)]->name + "##ik row").c_str());
        ImGui::PopID();
        if (pressedOver(0, ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) index = i;
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Checks both bounds again: the index must name an existing entry and a link that the chain
    // still has.
    if (index >= 0 && index < links && index < b.ik.count()) {
        Bone::IK& ik = b.ik.data[index];
        vspace(2);
        ImGui::Checkbox("angle limit", &ik.lock);
        if (ik.lock) {
            const FieldScope fields("bone", bone);
            // Nested in the bone's scope, so the limit fields of two entries of one bone are told
            // apart as well.
            const FieldScope entry("ik", index);
            // Any number may be typed and is then brought into range, so 270 ends as 180. The
            // clamp runs in each frame the fields are shown, not just after an edit.
            vectorRow("max", "##V0", ik.max, 59, NumberField::kUnbounded);
            UnitBonePanel::clampLimit(ik.max);
            vectorRow("min", "##V1", ik.min, 59, NumberField::kUnbounded);
            UnitBonePanel::clampLimit(ik.min);
        }
    }
    ImGui::PopStyleVar(2);
}

}  // namespace

// Taking the array by reference fixes its size at compile time; through a plain pointer, sizeof
// would give the pointer's size.
void UnitBonePanel::fillNameBuffer(char (&buffer)[256], const std::string& text) {
    copyToTextField(text, buffer, sizeof buffer);
}

// Finds the bone's place first and deletes by that number, because the pointer belongs to the unit
// before the step while the removal works on the step's own. Returns false, opening no step, when
// nothing is selected or the selection is not in the list.
bool UnitBonePanel::deleteSelectedBone() {
    Skeleton& before = currentUnit().skeleton;
    if (!before.selected) return false;
    const zq::Mem1<Bone*> bones = before.bones();
    int k = -1;
    for (int i = 0; i < bones.count(); ++i)
        if (bones.data[i] == before.selected) k = i;
    if (k < 0) return false;
    return editStep(unitHistory, [k](UnitStep& step) {
        Skeleton& skeleton = step.unit().skeleton;
        skeleton.removeBone(k);
        // Cleared because the pointer would otherwise name the bone just removed.
        skeleton.selected = nullptr;
        return true;
    });
}

std::vector<std::string> UnitBonePanel::targetItems(const Unit& unit, const Bone& bone) {
    std::vector<std::string> items;
    items.reserve(size_t(unit.layerCount()) + 1);
    // With no refs the first line reads "all"; once there are some it reads "non" and serves to
    // drop one. Layers A and B without refs give "all", "A", "B".
    items.emplace_back(bone.refs.count() == 0 ? "all" : "non");
    for (int i = 0; i < unit.layerCount(); ++i) items.push_back(unit.layers.data[i]->name);
    return items;
}

// Walks up from the parent and stops before the root, leaving out both the root and the bone
// itself. For the human template's Foot_L this gives LowerLeg_L, then UpperLeg_L; the root and its
// direct children get an empty chain.
std::vector<Bone*> UnitBonePanel::ikChain(Bone& bone) {
    std::vector<Bone*> chain;
    for (Bone* p = bone.parent; p && p->parent; p = p->parent) chain.push_back(p);
    return chain;
}

void UnitBonePanel::clampLimit(zq::Vec3& v) {
    v.x = std::clamp(v.x, -180.0f, 180.0f);
    v.y = std::clamp(v.y, -180.0f, 180.0f);
    v.z = std::clamp(v.z, -180.0f, 180.0f);
}

// Aims at the display's bottom right corner and is then pulled back inside the view. For a view at
// 200, 0 of 800 x 600 on a 1000 x 600 display and a window of 200 x 300, the right and bottom
// limits are 998 and 598, so the result is 798, 298.
std::array<float, 2> UnitBonePanel::boneWindowPos(const std::array<int, 4>& r, float displayW, float displayH,
                                                  const std::array<int, 2>& size) {
    // An inset of 2 pixels, less in a view under 4 pixels wide or high, so the two edges cannot
    // cross.
    const float ix = std::min(2.0f, r[2] / 2.0f), iy = std::min(2.0f, r[3] / 2.0f);
    const float left = r[0] + ix, right = r[0] + r[2] - ix;
    const float top = r[1] + iy, bottom = r[1] + r[3] - iy;
    float x = std::max(displayW, left), y = std::max(displayH, top);
    // The right and bottom limits are applied last and win: a window larger than the view sticks
    // out to the left or the top.
    if (x + size[0] > right) x = right - size[0];
    if (y + size[1] > bottom) y = bottom - size[1];
    return {x, y};
}

void UnitBonePanel::drawSkeletonList() {
    const float height = UnitUtil::sidePanelHeight(2);
    ImGui::BeginChild("##side_model", ImVec2(0, height), false, ImGuiWindowFlags_NoScrollbar);
    vspace(8);
    // Decided before the chooser's button runs, so a template just built appears as a list from
    // the next frame on.
    if (currentUnit().skeleton.initialized)
        boneList(height);
    else
        templateChooser();
    ImGui::EndChild();
}

void UnitBonePanel::drawBoneWindow() {
    Unit& u = currentUnit();
    Bone* b = u.skeleton.selected;
    if (!b) return;
    // The view rectangle of the window ImGui draws into (the main window's).
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const std::array<int, 4> rect = WindowState::viewRectFor(int(display.x), int(display.y));
    const std::array<float, 2> pos = boneWindowPos(rect, display.x, display.y, panel().boneWindowSize);
    // Set in each frame, so the window follows when the main window is resized.
    ImGui::SetNextWindowPos(ImVec2(pos[0], pos[1]), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(float(panel().boneWindowSize[0]), float(panel().boneWindowSize[1])),
                             ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse;
    ImGui::Begin(" status##bone", nullptr, flags);
    // Taken before the tabs, while b certainly belongs to this skeleton, and passed down as the
    // number for the fields' scopes.
    const int bone = indexOf(u.skeleton, b);
    if (ImGui::BeginTabBar("BoneTabBar", ImGuiTabBarFlags_NoTooltip)) {
        if (ImGui::BeginTabItem("basic")) {
            basicTab(u, *b, bone);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("pmx")) {
            pmxTab(*b, bone);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
}
