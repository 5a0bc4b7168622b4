/*
 * Checks zq::File against real files in a temporary folder: the line each open prints, what the
 * calls return and the exact bytes that reach the disk. Text and typed values collect in a buffer
 * and appear at the target path only once finish succeeds; a close, a second open or the
 * destructor drops them and leaves the older file alone. Failures come from unusable paths or from
 * the fault budgets of zq::FileReplacement, which all the tests here share.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SampleStage.h"
#include "support/TempDir.h"
#include "zq/File.h"

namespace {

class FileTest : public ::testing::Test {
protected:
    support::TempDir tmp;
    // The budgets are static, so one left set would fail the saves of later tests. Resetting here
    // also covers a test that an ASSERT ended early.
    ~FileTest() override { zq::FileReplacement::faults = {}; }
    // Declared after tmp, because its initialiser calls tmp.file and members are built in
    // declaration order.
    std::string path = tmp.file("out.bin");

    // Opens path with mode, returning the line printed on standard output.
    std::string openCaptured(zq::File& f, const char* p, const char* mode) {
        // Captures cannot nest, so this helper must not be called while a test holds a capture of
        // its own. The result of open is dropped; callers ask isOpen instead.
        testing::internal::CaptureStdout();
        f.open(p, mode);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(FileTest, OpenPrintsModeThenPath) {
    zq::File f;
    EXPECT_EQ(openCaptured(f, path.c_str(), "wb"), "file open wb [" + path + "]\n");
    ASSERT_TRUE(f.isOpen());
    EXPECT_STREQ(f.mode, "wb");
    // Opening sets endian to 1 and closing sets it to 0, so a caller who wants swapped output must
    // set it after open.
    EXPECT_EQ(f.endian, 1);
    f.close();
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.mode, nullptr);
    EXPECT_EQ(f.endian, 0);
    f.close();  // closing a closed file does nothing
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "a file closed unfinished is dropped";
}

TEST_F(FileTest, FailedOpenPrintsErrorAndEveryCallFails) {
    const std::string bad = tmp.file("no/such/dir/out.txt");
    zq::File f;
    EXPECT_EQ(openCaptured(f, bad.c_str(), "w"), "file error w [" + bad + "]\n");
    EXPECT_FALSE(f.isOpen());

    const char bytes[2] = {'a', 'b'};
    const short s[1] = {1};
    const int i[1] = {2};
    const float x[1] = {3.0f};
    // A second capture shows that calls on a file that failed to open are silent as well as false.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.printf("%d\n", 5));
    EXPECT_FALSE(f.write(bytes, 2));
    EXPECT_FALSE(f.write(reinterpret_cast<const unsigned char*>(bytes), 2));
    EXPECT_FALSE(f.write(s, 1));
    EXPECT_FALSE(f.write(i, 1));
    EXPECT_FALSE(f.write(x, 1));
    // Even an empty write fails here, whereas on an open file a count of zero succeeds.
    EXPECT_FALSE(f.write(s, 0));
    EXPECT_FALSE(f.finish());
    f.close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(FileTest, NullPathOrModeFails) {
    zq::File f;
    EXPECT_EQ(openCaptured(f, nullptr, "w"), "file error w [(null)]\n");
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(openCaptured(f, path.c_str(), nullptr), "file error (null) [" + path + "]\n");
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(openCaptured(f, tmp.path().string().c_str(), "w"),
              "file error w [" + tmp.path().string() + "]\n");  // a directory
    EXPECT_FALSE(f.isOpen());
}

TEST_F(FileTest, PrintfWritesFormattedText) {
    zq::File f;
    openCaptured(f, path.c_str(), "w");
    // Negative zero keeps its sign in the text, so the last line reads -0.000000.
    EXPECT_TRUE(f.printf("ply\nelement vertex %d\n%lf\n", 8, -0.0));
    EXPECT_TRUE(f.finish());
    EXPECT_EQ(support::readFileBytes(path), "ply\nelement vertex 8\n-0.000000\n");
}

// Each 2- or 4-byte value is reversed when endian is not 1; bytes are not.
TEST_F(FileTest, TypedWritesSwapOnlyWhenAskedAndKeepCallerData) {
    const short s[3] = {0x0102, 0x0304, -2};
    const int i[2] = {0x01020304, -1};
    const float x[1] = {1.0f};
    const unsigned char b[2] = {0xAA, 0xBB};
    // Both 2 and 0 must swap: the rule is "not 1", not one particular value.
    for (int endian : {1, 2, 0}) {
        SCOPED_TRACE(endian);
        short s2[3];
        int i2[2];
        float x2[1];
        // The writes get copies, compared with the originals afterwards, so a swap done in the
        // caller's array and left there would show.
        std::memcpy(s2, s, sizeof s);
        std::memcpy(i2, i, sizeof i);
        std::memcpy(x2, x, sizeof x);
        zq::File f;
        openCaptured(f, path.c_str(), "wb");
        f.endian = endian;
        EXPECT_TRUE(f.write(s2, 3));
        EXPECT_TRUE(f.write(i2, 2));
        EXPECT_TRUE(f.write(x2, 1));
        EXPECT_TRUE(f.write(b, 2));
        EXPECT_TRUE(f.finish());
        EXPECT_EQ(std::memcmp(s2, s, sizeof s), 0);
        EXPECT_EQ(std::memcmp(i2, i, sizeof i), 0);
        EXPECT_EQ(std::memcmp(x2, x, sizeof x), 0);

        const std::string got = support::readFileBytes(path);
        // The length is given because the float holds zero bytes, which would end a plain C
        // string: 3 * 2 + 2 * 4 + 4 + 2 = 20. The values are in little-endian order, so 0x0102 is
        // 02 01 and -2 is FE FF.
        const std::string asIs("\x02\x01\x04\x03\xFE\xFF"
                               "\x04\x03\x02\x01\xFF\xFF\xFF\xFF"
                               "\x00\x00\x80\x3F"
                               "\xAA\xBB",
                               20);
        const std::string swapped("\x01\x02\x03\x04\xFF\xFE"
                                  "\x01\x02\x03\x04\xFF\xFF\xFF\xFF"
                                  "\x3F\x80\x00\x00"
                                  "\xAA\xBB",
                                  20);
        EXPECT_EQ(got, endian == 1 ? asIs : swapped);
    }
}

TEST_F(FileTest, ZeroValueWritesSucceedAndWriteNothing) {
    zq::File f;
    openCaptured(f, path.c_str(), "wb");
    // With swapping on, null pointers also pass through the path that reorders values, which must
    // not read from them.
    f.endian = 2;
    EXPECT_TRUE(f.write(static_cast<const char*>(nullptr), 0));
    EXPECT_TRUE(f.write(static_cast<const unsigned char*>(nullptr), 0));
    EXPECT_TRUE(f.write(static_cast<const short*>(nullptr), 0));
    EXPECT_TRUE(f.write(static_cast<const int*>(nullptr), 0));
    EXPECT_TRUE(f.write(static_cast<const float*>(nullptr), 0));
    EXPECT_TRUE(f.finish());
    EXPECT_EQ(support::readFileBytes(path), "");
}

// A full disk may show only when the buffered text goes out: finish reports
// it, and the older file stays as it was.
TEST_F(FileTest, FinishReportsWhetherEverythingWasWritten) {
    zq::File f;
    EXPECT_FALSE(f.finish());  // never opened
    openCaptured(f, path.c_str(), "w");
    f.printf("kept");
    EXPECT_TRUE(f.finish());
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(support::readFileBytes(path), "kept");

    // The 100 bytes of text exceed this budget of 50, but they are still buffered when printf
    // returns, so only finish can meet the fault.
    zq::FileReplacement::faults.writeBytes = 50;
    openCaptured(f, path.c_str(), "w");
    EXPECT_TRUE(f.printf("%s", std::string(100, 'x').c_str())) << "still in the buffer";
    EXPECT_FALSE(f.finish());
    zq::FileReplacement::faults = {};
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(support::readFileBytes(path), "kept");
    // One entry means that the failed save left no temporary file beside the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}

// Output crosses the buffer's size in every way: many small pieces, a text
// longer than the whole buffer, raw blocks larger than it.
TEST_F(FileTest, LargeOutputArrivesInOrder) {
    std::string expected;
    zq::File f;
    openCaptured(f, path.c_str(), "wb");
    for (int i = 0; i < 200000; ++i) {
        f.printf("%d %lf\n", i, i * 0.25);
        char line[64];
        // The same format through snprintf gives the expected text, and its return value is the
        // length. The longest line, "199999 49999.750000" with its newline, takes 20 characters,
        // well within the 64.
        expected += std::string(line, size_t(std::snprintf(line, sizeof line, "%d %lf\n", i, i * 0.25)));
    }
    const std::string huge(3 << 20, 'h');
    EXPECT_TRUE(f.printf("<%s>", huge.c_str()));
    expected += "<" + huge + ">";
    std::vector<int> block(700000);
    // Multiplying by an odd number and keeping the low 32 bits gives each index a different value,
    // so lost, repeated or misplaced parts of the 2,800,000-byte block show up in the comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = int(i * 2654435761u);
    EXPECT_TRUE(f.write(block.data(), int(block.size())));
    expected.append(reinterpret_cast<const char*>(block.data()), block.size() * sizeof(int));
    EXPECT_TRUE(f.write("end", 3));
    expected += "end";
    EXPECT_TRUE(f.finish());
    EXPECT_EQ(support::readFileBytes(path), expected);
}

// A special file is never opened for writing (a named pipe would block).
// The device is made here, so a fault could never replace the system's own.
TEST_F(FileTest, DevicesAndPipesAreRefused) {
    ASSERT_EQ(mkfifo(tmp.file("pipe").c_str(), 0600), 0);
    std::vector<std::string> targets = {tmp.file("pipe")};
    // Making a device needs privileges; without them only the pipe is tested.
    if (mknod(tmp.file("full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) targets.push_back(tmp.file("full"));
    for (const std::string& target : targets) {
        zq::File f;
        EXPECT_EQ(openCaptured(f, target.c_str(), "wb"), "file error wb [" + target + "]\n");
        EXPECT_FALSE(f.isOpen());
    }
    // Still a pipe, so the refused open did not put a regular file in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(tmp.file("pipe")));
}

// Opening again drops the unfinished file; so does the destructor.
TEST_F(FileTest, ReopenAndDestructorDropUnfinishedFiles) {
    ASSERT_TRUE(support::writeFileBytes(path, "old"));
    const std::string second = tmp.file("second.txt");
    {
        zq::File f;
        openCaptured(f, path.c_str(), "w");
        f.printf("first");
        // The first file is still unfinished here. Dropping it prints nothing, so the captured
        // text is the new open's line alone.
        EXPECT_EQ(openCaptured(f, second.c_str(), "w"), "file open w [" + second + "]\n");
        f.printf("second");
        EXPECT_EQ(support::readFileBytes(path), "old");
    }
    EXPECT_EQ(support::readFileBytes(path), "old");
    EXPECT_FALSE(std::filesystem::exists(second));
    // Only the old file remains: neither the reopen nor the destructor left a temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}

}  // namespace
