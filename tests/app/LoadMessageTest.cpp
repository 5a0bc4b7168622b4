/*
 * Checks the text loadErrorText builds for a failed load: a "load error" line, then the file's
 * name with the reason. Three tables cover the plain reasons, a refusal by memory budget and a
 * refusal by layer size. The last two pass a shortfall, whose figures replace the general wording
 * only when the reason is TooLarge.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/LoadMessage.h"

namespace {

TEST(LoadMessageTest, NameAndReasonUnderLoadError) {
    std::string euros;
    for (int i = 0; i < 20; ++i) euros += "\u20AC";  // 3 bytes each
    // 64 characters in all. The expected text keeps 22 bytes at each end around "...", the last 22
    // being 18 z's and ".zvr".
    const std::string longName = std::string(30, 'a') + std::string(30, 'z') + ".zvr";
    using enum LoadError;
    // The name is the last path component, also when the path ends in a slash: "models/old/" gives
    // "old". In the euro row, 22 bytes from either end of the 60 would split a character, so each
    // side shrinks to 21.
    const struct {
        std::string path;
        LoadError why;
        std::string line;
    } cases[] = {
        {"/home/u/ship.zvr", CannotOpen, "ship.zvr: cannot be opened"},
        {"models/old/", CannotOpen, "old: cannot be opened"},
        {"notes.zvr", NotADocument, "notes.zvr: not a project or VOX file"},
        {"/tmp/a##b.vox", Damaged, "a##b.vox: damaged or of an unknown version"},
        {"/tmp/big.zvr", TooLarge, "big.zvr: beyond the editor's limits"},
        {"/tmp/" + longName, CannotOpen, std::string(22, 'a') + "..." + std::string(18, 'z') + ".zvr: cannot be opened"},
        // Cut between characters: 7 whole euro signs on each side.
        {"/tmp/" + euros, Damaged, euros.substr(0, 21) + "..." + euros.substr(39) + ": damaged or of an unknown version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(loadErrorText(c.path, c.why), "load error\n" + c.line);
    }
}

// A document the budget refused: what it needs, rounded up to MB, and what
// this machine allows, rounded down; the first line stays "load error".
TEST(LoadMessageTest, ABudgetRefusalSaysWhatItNeedsAndWhatIsAllowed) {
    constexpr int64_t MB = int64_t(1) << 20;
    using enum LoadError;
    // One byte over 1024 MB is reported as 1025 needed, while 1024.5 MB allowed is reported as
    // 1024. A need of 0 means no figure is known, and the general line is used.
    const struct {
        LoadError why;
        DocumentBudget::Shortfall shortfall;
        std::string line;
    } cases[] = {
        {TooLarge, {1300 * MB, 1024 * MB}, "big.zvr: the document would need at least 1300 MB\nthis machine allows 1024 MB"},
        {TooLarge, {1024 * MB + 1, 1024 * MB + MB / 2}, "big.zvr: the document would need at least 1025 MB\nthis machine allows 1024 MB"},
        {TooLarge, {0, 1024 * MB}, "big.zvr: beyond the editor's limits"},
        {Damaged, {1300 * MB, 1024 * MB}, "big.zvr: damaged or of an unknown version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(loadErrorText("/tmp/big.zvr", c.why, c.shortfall), "load error\n" + c.line);
    }
}

// A model or layer larger than a layer may be: its size as the file gives
// it, then the limit it breaks; other reasons keep their line.
TEST(LoadMessageTest, ASizeRefusalNamesTheSizeAndTheLimit) {
    using enum LoadError;
    // The side limit is named ahead of the volume: 513 x 1 x 1 is tiny but has a side over 512.
    // The limit 192 x 192 x 192 is 7077888 voxels; 190 x 190 x 193 is 6967300 and would fit, but
    // rounded up to 192 x 192 x 200 it is 7372800, hence the extra words on rounding. The INT_MAX
    // row has a product beyond 64 bits. A .vox file speaks of a model, a .zvr file of a layer.
    const struct {
        std::string path;
        LoadError why;
        DocumentBudget::Shortfall shortfall;
        std::string lines;
    } cases[] = {
        {"/m/castle.vox", TooLarge, {0, 0, {256, 256, 256}},
         "castle.vox: a model of 256 x 256 x 256 voxels\na layer holds at most 192 x 192 x 192 voxels"},
        {"/m/tower.vox", TooLarge, {0, 0, {8, 600, 8}}, "tower.vox: a model of 8 x 600 x 8 voxels\na layer is at most 512 voxels a side"},
        {"/m/hall.vox", TooLarge, {0, 0, {190, 190, 193}},
         "hall.vox: a model of 190 x 190 x 193 voxels\na layer holds at most 192 x 192 x 192 voxels, with sides rounded up to 8"},
        {"/m/ship.zvr", TooLarge, {0, 0, {192, 192, 193}},
         "ship.zvr: a layer of 192 x 192 x 193 voxels\na layer holds at most 192 x 192 x 192 voxels"},
        {"/m/ship.zvr", TooLarge, {0, 0, {513, 1, 1}}, "ship.zvr: a layer of 513 x 1 x 1 voxels\na layer is at most 512 voxels a side"},
        {"/m/ship.zvr", TooLarge, {0, 0, {INT_MAX, INT_MAX, INT_MAX}},
         "ship.zvr: a layer of 2147483647 x 2147483647 x 2147483647 voxels\na layer is at most 512 voxels a side"},
        {"/m/ship.zvr", Damaged, {0, 0, {513, 1, 1}}, "ship.zvr: damaged or of an unknown version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(loadErrorText(c.path, c.why, c.shortfall), "load error\n" + c.lines);
    }
}

}  // namespace
