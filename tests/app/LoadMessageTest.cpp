#include <gtest/gtest.h>

#include <string>

#include "app/LoadMessage.h"

namespace {

TEST(LoadMessageTest, NameAndReasonUnderLoadError) {
    std::string euros;
    for (int i = 0; i < 20; ++i) euros += "\u20AC";  // 3 bytes each
    const std::string longName = std::string(30, 'a') + std::string(30, 'z') + ".zvr";
    using enum LoadError;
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

}  // namespace
