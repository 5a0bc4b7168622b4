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

}  // namespace
