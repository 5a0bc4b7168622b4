#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/WriteMessage.h"

namespace {

// Under the caller's first line: the file and why, in the program's words
// for the reasons a save meets, the system's (first letter lowered) for any
// other, and the writer's own.
TEST(WriteMessageTest, FileAndReasonUnderTheFirstLine) {
    using zq::WriteResult;
    const std::string deep = "/home/ann/" + std::string(40, 'd') + "/models/ship.zvr";
    const struct {
        WriteResult failed;
        std::string lines;
    } cases[] = {
        {WriteResult::systemError(EACCES, "/home/ann/ship.zvr"), "/home/ann/ship.zvr: permission denied"},
        {WriteResult::systemError(EPERM, "ship.zvr"), "ship.zvr: permission denied"},
        {WriteResult::systemError(EROFS, "/media/cd/ship.zvr"), "/media/cd/ship.zvr: read-only file system"},
        {WriteResult::systemError(ENOSPC, "/full/ship.zvr"), "/full/ship.zvr: no space left"},
        {WriteResult::systemError(EFBIG, "big.png"), "big.png: file too large"},
        {WriteResult::systemError(EISDIR, "/home/ann/models"), "/home/ann/models: is a folder"},
        {WriteResult::systemError(ENOTDIR, "notes.txt/ship.zvr"), "notes.txt/ship.zvr: a part of the path is not a folder"},
        {WriteResult::systemError(ENOENT, "/gone/ship.zvr"), "/gone/ship.zvr: the folder does not exist"},
        {WriteResult::systemError(ELOOP, "loop.zvr"), "loop.zvr: too many symbolic links"},
        {WriteResult::systemError(EIO, "/usb/ship.zvr"), "/usb/ship.zvr: input/output error"},
        {WriteResult::systemError(EMLINK, "a.zvr"), "a.zvr: too many links"},
        {WriteResult(zq::WriteError::NotARegularFile, "/dev/null"), "/dev/null: not a regular file"},
        {WriteResult(zq::WriteError::Unstorable, "a.zvr"), "a.zvr: holds what the file format cannot store"},
        {WriteResult::systemError(EINVAL, ""), "invalid argument"},
        // A long path keeps 30 bytes of its start and of its end.
        {WriteResult::systemError(ENOSPC, deep), deep.substr(0, 30) + "..." + deep.substr(deep.size() - 30) + ": no space left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(writeErrorText("save error", c.failed), "save error\n" + c.lines);
    }
    EXPECT_EQ(writeErrorText("export error", cases[0].failed), "export error\n" + cases[0].lines);
}

}  // namespace
