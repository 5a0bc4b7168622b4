/*
 * Checks how files are accepted or refused before their contents are read into memory. Pipes,
 * sockets, devices and oversized files are set up in a temporary directory or named directly, then
 * passed to the reader and to the full load, whose reasons for refusal must agree with the file's
 * kind, first bytes and size. The tests also guard against side effects: waiting on a pipe,
 * filling memory, or leaving bytes behind after a refusal.
 */
#include "document/WholeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/HostileFiles.h"
#include "support/PeakResident.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"

namespace {

using support::TempDir;

TEST(WholeFileTest, WhatIsNotARegularFileIsRefusedWithoutReading) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.zvr").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.vox").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = dir.file("socket.zvr");
    // The strict comparison leaves room for the terminating NUL, which the zero-initialised
    // address already holds.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const std::string& path : {dir.file("pipe.zvr"), dir.file("pipe.vox"), sockPath, std::string("/dev/zero"),
                                    std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // The load runs on its own thread because a plain open of a pipe for reading waits until a
        // writer appears. The path is captured by copy, so the thread does not depend on the loop
        // variable.
        auto result = std::async(std::launch::async, [path] {
            std::vector<char> bytes;
            const LoadError direct = readWholeFile(path.c_str(), bytes);
            EXPECT_TRUE(bytes.empty());
            return std::make_pair(direct, support::loadReason(path));
        });
        // A guard against a reader that blocks: refusing the file takes far
        // less than this, however busy the machine.
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the load still waited on the file after 60 s";
            // Unblock the reader, as often as it waits, so that the test ends.
            while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                // Opening a pipe for writing without blocking succeeds once a reader has it open;
                // closing it then gives that reader end of file. The task loads the path twice and
                // may wait again, hence the loop. Without it, get() and the future's destructor
                // would wait forever.
                const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
        }
        const auto [direct, loaded] = result.get();
        EXPECT_EQ(direct, LoadError::CannotOpen);
        EXPECT_EQ(loaded, LoadError::CannotOpen);
    }
    close(sock);
}

TEST(WholeFileTest, LargeFilesAreJudgedByTheirFirstBytes) {
    TempDir dir;
    // Sparse files: their size costs no disk, and reading one whole would
    // take its gigabytes of memory.
    const auto sparse = [&](const std::string& name, const std::string& head, off_t size) {
        const std::string path = dir.file(name);
        support::writeFileBytes(path, head);
        EXPECT_EQ(truncate(path.c_str(), size), 0);
        return path;
    };
    // printed is the exact text expected on standard output. The cast to off_t comes before the
    // shift because 3 << 30 does not fit a 32-bit int.
    struct Case {
        std::string path;
        std::string printed;
        LoadError why;
    } cases[] = {
        {sparse("zeros.zvr", "", off_t(1) << 30), "zqio:format error\n", LoadError::NotADocument},
        {sparse("zeros.vox", "", off_t(1) << 30), "", LoadError::NotADocument},
        {sparse("text.zvr", "a text file\n", off_t(1) << 30), "zqio:format error\n", LoadError::NotADocument},
        {sparse("project.zvr", "(.zvr)1.0\n", off_t(3) << 30), "", LoadError::TooLarge},
        {sparse("model.vox", "VOX ", off_t(3) << 30), "", LoadError::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The peak is reset for each case, so that memory used by an earlier one cannot hide
        // growth in this one. The load may add less than 64 MiB, far below the 1 and 3 GiB file
        // sizes.
        support::resetPeakResident();
        const int64_t before = support::peakResident();
        testing::internal::CaptureStdout();
        EXPECT_EQ(support::loadReason(c.path), c.why);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_LT(support::peakResident() - before, int64_t(64) << 20);
    }
}

TEST(WholeFileTest, RegularFilesAreToldWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // An empty file counts as readable: the check looks at the kind of file, not at its contents.
    ASSERT_TRUE(support::writeFileBytes(dir.file("file"), ""));
    EXPECT_TRUE(isReadableRegularFile(dir.file("file").c_str()));
    for (const std::string& path : {dir.file("pipe"), dir.file("missing"), dir.path().string(), std::string("/dev/zero")})
        EXPECT_FALSE(isReadableRegularFile(path.c_str())) << path;
    EXPECT_FALSE(isReadableRegularFile(nullptr));
}

TEST(WholeFileTest, TheOpeningCheckSeesTheFirstBytesAlone) {
    TempDir dir;
    const std::string big = dir.file("big"), small = dir.file("small");
    ASSERT_TRUE(support::writeFileBytes(big, "0123456789abcdefXYZ"));
    ASSERT_EQ(truncate(big.c_str(), off_t(1) << 30), 0);
    ASSERT_TRUE(support::writeFileBytes(small, "VOX!"));
    std::string seen;
    const auto refuse = [&](std::string_view head) {
        // Copies the characters, since the view need not outlive the call.
        seen = head;
        return false;
    };
    std::vector<unsigned char> bytes;
    EXPECT_EQ(readWholeFile(big.c_str(), bytes, refuse), LoadError::NotADocument);
    // Of the 19 characters written, the check gets the first 16. A shorter file gives what it has,
    // so a check must not assume 16 bytes.
    EXPECT_EQ(seen, "0123456789abcdef");
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(readWholeFile(small.c_str(), bytes, refuse), LoadError::NotADocument);
    EXPECT_EQ(seen, "VOX!");
    EXPECT_EQ(readWholeFile(small.c_str(), bytes, [](std::string_view) { return true; }), LoadError::None);
    // The bytes shown to the check must also be part of the result, not be lost by having been
    // read ahead.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "VOX!");
}

}  // namespace
