// Each mode's table of tools: the hotkeys, the mode panel's buttons and the
// icons that the controllers and panels read from it, checked row by row, the
// editor's own tools at the keys and places of its design, and the registry's
// answer for a value outside the table.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ToolRegistry.h"
#include "res/Resources.h"

namespace {

// Maps each hotkey of a mode's table to its slot, skipping rows without one. A bad row is reported
// but does not stop the scan, and on a double key emplace keeps the earlier row.
template <class Id, std::size_t N>
std::map<int, Id> hotkeys(const ToolDescriptor<Id> (&table)[N]) {
    std::map<int, Id> keys;
    for (const auto& d : table) {
        if (!d.hotkey) continue;
        EXPECT_EQ(std::string(d.hotkey).size(), 1u) << d.label;
        // GLFW numbers its letter keys like the ASCII capitals, which is why expectDesign can
        // print a key with char(key).
        EXPECT_TRUE(d.key() >= GLFW_KEY_A && d.key() <= GLFW_KEY_Z) << d.label << ": a letter key";
        EXPECT_TRUE(keys.emplace(d.key(), d.slot).second) << d.label << ": key " << d.hotkey << " taken twice";
    }
    return keys;
}

// Walks the buttons in panel order, expecting the columns of a row to count up from 0. Places
// (0,0), (0,1), (1,0) pass; (0,0), (0,2) fail because column 1 was due.
template <class Id, std::size_t N>
std::vector<Id> buttons(const ToolDescriptor<Id> (&table)[N]) {
    std::vector<Id> order;
    int row = 0, column = 0;
    for (const ToolDescriptor<Id>* d : buttonsInOrder(table)) {
        if (d->button.row != row) {
            EXPECT_EQ(d->button.row, row + 1) << d->label << ": no empty row between buttons";
            // Taking over the row actually found means a skipped row is reported once, not again
            // for every later button.
            row = d->button.row;
            column = 0;
        }
        EXPECT_EQ(d->button.column, column++) << d->label << ": one button per place, no gap in a row";
        EXPECT_NE(d->icon, nullptr) << d->label << ": a button shows an icon";
        order.push_back(d->slot);
    }
    return order;
}

// Every row's key and button pass the checks above; the design's keys pick
// their tools, and the design's buttons come in the design's order (a tool
// added later may sit among them).
template <class Id, std::size_t N>
void expectDesign(const ToolDescriptor<Id> (&table)[N], const std::map<int, Id>& designKeys,
                  const std::vector<Id>& designButtons) {
    const std::map<int, Id> keys = hotkeys(table);
    for (const auto& [key, slot] : designKeys) {
        const auto it = keys.find(key);
        // Leaves expectDesign before the end iterator is read, so the buttons of this table then
        // go unchecked.
        ASSERT_NE(it, keys.end()) << "no tool at key " << char(key);
        EXPECT_EQ(it->second, slot) << "key " << char(key);
    }
    std::vector<Id> shown = buttons(table);
    // Drops buttons the design does not name and keeps the order of the rest: Block, another tool,
    // Cut becomes Block, Cut. A missing design button still fails, as the list comes out shorter.
    std::erase_if(shown, [&](Id id) { return std::ranges::find(designButtons, id) == designButtons.end(); });
    EXPECT_EQ(shown, designButtons);
}

TEST(ToolRegistryTest, UnitHotkeysAndButtonsFollowTheDesign) {
    using U = UnitToolId;
    const std::map<int, U> keys = {{GLFW_KEY_A, U::Block}, {GLFW_KEY_S, U::Cut},   {GLFW_KEY_D, U::Prim},
                                   {GLFW_KEY_F, U::View},  {GLFW_KEY_Z, U::Pen},   {GLFW_KEY_X, U::Draw},
                                   {GLFW_KEY_C, U::Fill},  {GLFW_KEY_V, U::Select}};
    // View has a key but no button here, while Bone and Render have buttons but no key. Keys are
    // only looked up from the design's side, so an extra hotkey in the table passes.
    const std::vector<U> order = {U::Block, U::Cut, U::Prim, U::Pen, U::Draw, U::Fill, U::Select, U::Bone, U::Render};
    expectDesign(kUnitTools, keys, order);
}

TEST(ToolRegistryTest, StageHotkeysAndButtonsFollowTheDesign) {
    using S = StageToolId;
    const std::map<int, S> keys = {{GLFW_KEY_A, S::Add}, {GLFW_KEY_S, S::Move}, {GLFW_KEY_F, S::View}};
    expectDesign(kStageTools, keys, {S::Add, S::Render});
}

TEST(ToolRegistryTest, EveryIconIsABuiltInImageOfItsOwn) {
    initResources();
    // One set serves both tables, so a unit tool and a stage tool may not share an icon either.
    std::set<std::string> names;
    auto check = [&](const char* label, const char* icon) {
        if (!icon) return;
        EXPECT_TRUE(names.insert(icon).second) << label << ": icon " << icon << " shared";
        const auto it = getImageRegistry().find(icon);
        // Returns from the lambda only, so the remaining rows are still checked.
        ASSERT_NE(it, getImageRegistry().end()) << label << ": no built-in image " << icon;
        EXPECT_GT(it->second.count(), 0) << icon;
    };
    for (const auto& d : kUnitTools) check(d.label, d.icon);
    for (const auto& d : kStageTools) check(d.label, d.icon);
}

TEST(ToolRegistryTest, AValueOutsideTheTableGivesTheModesViewTool) {
    CoreIF unitView, stageView;
    // The setter hands back the slot's former tool, kept here to be restored at the end.
    CoreIF* oldUnit = setUnitTool(UnitToolId::View, &unitView);
    CoreIF* oldStage = setStageTool(StageToolId::View, &stageView);
    for (int outside : {-1, kUnitToolCount, 1000})
        EXPECT_EQ(unitTool(static_cast<UnitToolId>(outside)), &unitView) << outside;
    for (int outside : {-1, kStageToolCount})
        EXPECT_EQ(stageTool(static_cast<StageToolId>(outside)), &stageView) << outside;
    EXPECT_EQ(setUnitTool(static_cast<UnitToolId>(kUnitToolCount), &unitView), nullptr) << "no such slot";
    // Compares Bone with what the View slot held before, which matches only if both slots started
    // out alike.
    EXPECT_EQ(unitTool(UnitToolId::Bone), oldUnit) << "slot 11 is untouched: every slot still empty";
    // The registry outlives this test and would otherwise keep the addresses of the two local
    // tools.
    setUnitTool(UnitToolId::View, oldUnit);
    setStageTool(StageToolId::View, oldStage);
}

}  // namespace
