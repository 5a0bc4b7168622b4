#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/TempDir.h"
#include "zq/File.h"

namespace {

class FileTest : public ::testing::Test {
protected:
    support::TempDir tmp;
    std::string path = tmp.file("out.bin");

    // Opens path with mode, returning the line printed on standard output.
    std::string openCaptured(zq::File& f, const char* p, const char* mode) {
        testing::internal::CaptureStdout();
        f.open(p, mode);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(FileTest, OpenPrintsModeThenPath) {
    zq::File f;
    EXPECT_EQ(openCaptured(f, path.c_str(), "wb"), "file open wb [" + path + "]\n");
    ASSERT_NE(f.fp, nullptr);
    EXPECT_STREQ(f.mode, "wb");
    EXPECT_EQ(f.endian, 1);
    f.close();
    EXPECT_EQ(f.fp, nullptr);
    EXPECT_EQ(f.mode, nullptr);
    EXPECT_EQ(f.endian, 0);
    f.close();  // closing a closed file does nothing
}

TEST_F(FileTest, FailedOpenPrintsErrorAndEveryCallFails) {
    const std::string bad = tmp.file("no/such/dir/out.txt");
    zq::File f;
    EXPECT_EQ(openCaptured(f, bad.c_str(), "w"), "file error w [" + bad + "]\n");
    EXPECT_EQ(f.fp, nullptr);

    const char bytes[2] = {'a', 'b'};
    const short s[1] = {1};
    const int i[1] = {2};
    const float x[1] = {3.0f};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.printf("%d\n", 5));
    EXPECT_FALSE(f.write(bytes, 2));
    EXPECT_FALSE(f.write(reinterpret_cast<const unsigned char*>(bytes), 2));
    EXPECT_FALSE(f.write(s, 1));
    EXPECT_FALSE(f.write(i, 1));
    EXPECT_FALSE(f.write(x, 1));
    EXPECT_FALSE(f.write(s, 0));
    f.close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(FileTest, NullPathOrModeFails) {
    zq::File f;
    EXPECT_EQ(openCaptured(f, nullptr, "w"), "file error w [(null)]\n");
    EXPECT_EQ(f.fp, nullptr);
    EXPECT_EQ(openCaptured(f, path.c_str(), nullptr), "file error (null) [" + path + "]\n");
    EXPECT_EQ(f.fp, nullptr);
    EXPECT_EQ(openCaptured(f, tmp.path().string().c_str(), "w"),
              "file error w [" + tmp.path().string() + "]\n");  // a directory
    EXPECT_EQ(f.fp, nullptr);
}

TEST_F(FileTest, PrintfWritesFormattedText) {
    zq::File f;
    openCaptured(f, path.c_str(), "w");
    EXPECT_TRUE(f.printf("ply\nelement vertex %d\n%lf\n", 8, -0.0));
    f.close();
    EXPECT_EQ(support::readFileBytes(path), "ply\nelement vertex 8\n-0.000000\n");
}

// Each 2- or 4-byte value is reversed when endian is not 1; bytes are not.
TEST_F(FileTest, TypedWritesSwapOnlyWhenAskedAndKeepCallerData) {
    const short s[3] = {0x0102, 0x0304, -2};
    const int i[2] = {0x01020304, -1};
    const float x[1] = {1.0f};
    const unsigned char b[2] = {0xAA, 0xBB};
    for (int endian : {1, 2, 0}) {
        SCOPED_TRACE(endian);
        short s2[3];
        int i2[2];
        float x2[1];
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
        f.close();
        EXPECT_EQ(std::memcmp(s2, s, sizeof s), 0);
        EXPECT_EQ(std::memcmp(i2, i, sizeof i), 0);
        EXPECT_EQ(std::memcmp(x2, x, sizeof x), 0);

        const std::string got = support::readFileBytes(path);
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
    f.endian = 2;
    EXPECT_TRUE(f.write(static_cast<const char*>(nullptr), 0));
    EXPECT_TRUE(f.write(static_cast<const unsigned char*>(nullptr), 0));
    EXPECT_TRUE(f.write(static_cast<const short*>(nullptr), 0));
    EXPECT_TRUE(f.write(static_cast<const int*>(nullptr), 0));
    EXPECT_TRUE(f.write(static_cast<const float*>(nullptr), 0));
    f.close();
    EXPECT_EQ(support::readFileBytes(path), "");
}

// A full disk shows when the buffered text is flushed: finish reports it.
TEST_F(FileTest, FinishReportsWhetherEverythingWasWritten) {
    zq::File f;
    EXPECT_FALSE(f.finish());  // never opened
    openCaptured(f, path.c_str(), "w");
    f.printf("kept");
    EXPECT_TRUE(f.finish());
    EXPECT_EQ(f.fp, nullptr);
    EXPECT_EQ(support::readFileBytes(path), "kept");

    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    openCaptured(f, "/dev/full", "w");
    ASSERT_NE(f.fp, nullptr);
    f.printf("%s", std::string(100, 'x').c_str());
    EXPECT_FALSE(f.finish());
    EXPECT_EQ(f.fp, nullptr);
}

TEST_F(FileTest, ReopenClosesPreviousFile) {
    const std::string second = tmp.file("second.txt");
    zq::File f;
    openCaptured(f, path.c_str(), "w");
    f.printf("first");
    EXPECT_EQ(openCaptured(f, second.c_str(), "w"), "file open w [" + second + "]\n");
    f.printf("second");
    f.close();
    EXPECT_EQ(support::readFileBytes(path), "first");
    EXPECT_EQ(support::readFileBytes(second), "second");
}

TEST_F(FileTest, DestructorCloses) {
    {
        zq::File f;
        openCaptured(f, path.c_str(), "w");
        f.printf("kept");
    }
    EXPECT_EQ(support::readFileBytes(path), "kept");
}

}  // namespace
