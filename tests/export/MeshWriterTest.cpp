/*
 * Pins down the PLY and STL writers byte for byte. Vertex, index and colour lists go into a text
 * PLY, plain triangles into a binary STL, and each file is read back whole and compared with bytes
 * worked out by hand. Standard output is captured around the writes, because the log lines are
 * part of what is checked. The failure tests cover a missing folder, a full disk and lists that
 * contradict each other, and look at what is left on disk afterwards. The disk fault is static
 * state shared with other tests, so it has to be cleared after use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "export/MeshWriter.h"
#include "support/ExternalReaders.h"
#include "support/SampleStage.h"
#include "support/TempDir.h"
#include "zq/FileReplacement.h"

namespace {

// A printf format taking the vertex count, then the face count. The colour properties belong to
// the face element, so colours go by triangle and not by vertex.
const char* kPlyHeader =
    "ply\nformat ascii 1.0\nelement vertex %d\nproperty float x\nproperty float y\nproperty float z\n"
    "element face %d\nproperty list uchar int vertex_indices\nproperty uchar red\nproperty uchar green\n"
    "property uchar blue\nend_header\n";

std::string plyHeader(int vertices, int faces) {
    char buf[512];
    std::snprintf(buf, sizeof buf, kPlyHeader, vertices, faces);
    return buf;
}

zq::Mesh3 tri(zq::Vec3 a, zq::Vec3 b, zq::Vec3 c) { return zq::Mesh3{{a, b, c}}; }

// Puts the float together from its lowest byte up, so the result does not depend on the byte order
// of the machine. The cast to unsigned char keeps a byte such as 0x80 from being sign-extended
// over the higher bits. Needs four bytes from `at` on.
float floatAt(const std::string& bytes, size_t at) {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= uint32_t((unsigned char)bytes[at + k]) << (8 * k);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class MeshWriterTest : public ::testing::Test {
protected:
    support::TempDir tmp;

    // Runs a writer, returning its result and what it printed.
    template <class F>
    std::pair<bool, std::string> captured(F&& write) {
        testing::internal::CaptureStdout();
        // The writer has to finish before the capture is ended, so its result is stored first.
        const bool ok = bool(write());
        return {ok, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(MeshWriterTest, PlyOneTriangle) {
    const std::string path = tmp.file("one.ply");
    zq::Mem1<zq::Vec3> v;
    const zq::Vec3 corners[3] = {zq::Vec3(0, 0, 0), zq::Vec3(1, 0, 0), zq::Vec3(0, 1, 0)};
    v.append(corners, 3);
    zq::Mem1<int> idx;
    const int k[3] = {0, 1, 2};
    idx.append(k, 3);
    zq::Mem1<zq::Col3> col;
    const zq::Col3 red = {255, 0, 0};
    col.append(&red, 1);
    const auto [ok, out] = captured([&] { return writePly(path.c_str(), v, idx, col); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "file open w [" + path + "]\n");
    // The last line is one face: the corner count 3, the indices 0 1 2, then the colour 255 0 0.
    EXPECT_EQ(support::readFileBytes(path), plyHeader(3, 1) +
                                                "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
                                                "0.000000 1.000000 0.000000\n3 0 1 2 255 0 0\n");
}

// Fixed notation with six decimals, never an exponent; colours as 0..255.
TEST_F(MeshWriterTest, PlyNumbersInFixedNotation) {
    const std::string path = tmp.file("big.ply");
    zq::Mem1<zq::Vec3> v;
    // 1e-7 vanishes in six decimals. 123456789 comes out as 123456792 because floats of that size
    // lie 8 apart, while 3e9 is a float exactly.
    const zq::Vec3 corners[3] = {zq::Vec3(2.5, -0.5, 1e-7), zq::Vec3(123456789.0, -3e9, 0.125), zq::Vec3(0, 0, 0)};
    v.append(corners, 3);
    zq::Mem1<int> idx;
    // The first face runs backwards through the vertices, so a writer that sorted or renumbered
    // the indices would be noticed.
    const int k[6] = {2, 1, 0, 0, 1, 2};
    idx.append(k, 6);
    zq::Mem1<zq::Col3> col;
    const zq::Col3 c[2] = {{255, 128, 0}, {1, 2, 3}};
    col.append(c, 2);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writePly(path.c_str(), v, idx, col));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(support::readFileBytes(path), plyHeader(3, 2) +
                                                "2.500000 -0.500000 0.000000\n"
                                                "123456792.000000 -3000000000.000000 0.125000\n"
                                                "0.000000 0.000000 0.000000\n3 2 1 0 255 128 0\n3 0 1 2 1 2 3\n");
}

TEST_F(MeshWriterTest, EmptyListsGiveHeaderOnlyAnd84Bytes) {
    const std::string ply = tmp.file("empty.ply"), stl = tmp.file("empty.stl");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writePly(ply.c_str(), {}, {}, {}));
    EXPECT_TRUE(writeStl(stl.c_str(), {}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open w [" + ply + "]\nfile open wb [" + stl + "]\n");
    EXPECT_EQ(support::readFileBytes(ply), plyHeader(0, 0));
    // An 80-byte header and a 4-byte triangle count, which is zero here too.
    EXPECT_EQ(support::readFileBytes(stl), std::string(84, '\0'));
}

TEST_F(MeshWriterTest, StlLayoutNormalsAndSize) {
    const std::string path = tmp.file("t.stl");
    zq::Mem1<zq::Mesh3> tris;
    // The first cross product is (0, 0, 4) and the second (-9, 0, 0), yet 1 and -1 are expected
    // below: normals are written at unit length. The third has two equal corners, so its cross
    // product is zero and dividing by its length would give NaN.
    const zq::Mesh3 list[3] = {
        tri(zq::Vec3(0, 0, 0), zq::Vec3(2, 0, 0), zq::Vec3(0, 2, 0)),      // normal +z
        tri(zq::Vec3(0, 0, 0), zq::Vec3(0, 0, 3), zq::Vec3(0, 3, 0)),      // normal -x (winding)
        tri(zq::Vec3(1, 1, 1), zq::Vec3(1, 1, 1), zq::Vec3(4, 5, 6)),      // degenerate: zero normal
    };
    tris.append(list, 3);
    const auto [ok, out] = captured([&] { return writeStl(path.c_str(), tris); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "file open wb [" + path + "]\n");
    const std::string b = support::readFileBytes(path);
    ASSERT_EQ(b.size(), 84u + 50u * 3u);
    EXPECT_EQ(b.substr(0, 80), std::string(80, '\0'));
    // The count 3, lowest byte first. The explicit length 4 is needed because the literal contains
    // zero bytes.
    EXPECT_EQ(b.substr(80, 4), std::string("\x03\x00\x00\x00", 4));
    const float normals[3][3] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, 0}};
    for (int t = 0; t < 3; ++t) {
        const size_t at = 84 + 50 * size_t(t);
        // Comparing as floats lets -0 pass for 0, so the sign of a zero component is left open.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(floatAt(b, at + 4 * c), normals[t][c]) << "triangle " << t;
        for (int k = 0; k < 3; ++k) {
            // Corners follow the 12 bytes of the normal, 12 bytes each. The last z is at 20 + 24 =
            // 44 and ends at 48, where the two closing bytes of the 50-byte record start.
            const zq::Vec3& p = list[t].p[k];
            EXPECT_EQ(floatAt(b, at + 12 + 12 * k), p.x);
            EXPECT_EQ(floatAt(b, at + 16 + 12 * k), p.y);
            EXPECT_EQ(floatAt(b, at + 20 + 12 * k), p.z);
        }
        EXPECT_EQ(b.substr(at + 48, 2), std::string(2, '\0'));
    }
    REQUIRE_TOOL("assimp");
    const support::AssimpInfo info = support::assimpInfo(path);
    EXPECT_TRUE(info.loaded) << info.output;
    EXPECT_EQ(info.faces, 3);
}

// The writers do not create the parent folder. The log line then says "file error" in place of
// "file open", with the same mode and path.
TEST_F(MeshWriterTest, UnopenablePathFailsWithErrorLineAndNoFile) {
    const std::string ply = tmp.file("missing/a.ply"), stl = tmp.file("missing/a.stl");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writePly(ply.c_str(), {}, {}, {}));
    EXPECT_FALSE(writeStl(stl.c_str(), {}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file error w [" + ply + "]\nfile error wb [" + stl + "]\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing")));
}

// A disk that fills up while the file is written is a failure, not a
// success, and the older file stays as it was.
TEST_F(MeshWriterTest, FullDiskIsAFailure) {
    // 200 triangles make 84 + 200 * 50 = 10084 bytes, far past the limit of 100 set below. The PLY
    // passes it within its header, so one face is enough.
    zq::Mem1<zq::Mesh3> tris(200);
    for (int i = 0; i < 200; ++i) tris.data[i] = tri(zq::Vec3(i, 0, 0), zq::Vec3(i, 1, 0), zq::Vec3(i, 0, 1));
    zq::Mem1<zq::Vec3> v(3);
    v.data[0] = v.data[1] = v.data[2] = zq::Vec3(0, 0, 0);
    zq::Mem1<int> idx(3);
    idx.data[0] = 0, idx.data[1] = 1, idx.data[2] = 2;
    zq::Mem1<zq::Col3> col(1);
    col.data[0] = {0, 0, 0};
    const std::string stl = tmp.file("full.stl"), ply = tmp.file("full.ply");
    ASSERT_TRUE(support::writeFileBytes(stl, "old stl"));
    ASSERT_TRUE(support::writeFileBytes(ply, "old ply"));
    testing::internal::CaptureStdout();
    // From here until the faults are cleared the checks are EXPECT: a failing ASSERT would leave
    // the test with the fault still armed for later writes.
    zq::FileReplacement::faults.writeBytes = 100;
    EXPECT_FALSE(writeStl(stl.c_str(), tris));
    zq::FileReplacement::faults.writeBytes = 100;
    EXPECT_FALSE(writePly(ply.c_str(), v, idx, col));
    zq::FileReplacement::faults = {};
    // Opening succeeds in both cases, so the usual lines appear. The later failure shows in the
    // result and prints nothing more.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open wb [" + stl + "]\nfile open w [" + ply + "]\n");
    EXPECT_EQ(support::readFileBytes(stl), "old stl");
    EXPECT_EQ(support::readFileBytes(ply), "old ply");
    // Just the two old files; a leftover temporary file would make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 2);
}

TEST_F(MeshWriterTest, PlyRefusesListsThatDoNotFit) {
    const std::string path = tmp.file("bad.ply");
    zq::Mem1<zq::Vec3> v(3);
    v.data[0] = v.data[1] = v.data[2] = zq::Vec3(0, 0, 0);
    zq::Mem1<zq::Col3> one(1);
    one.data[0] = {0, 0, 0};
    struct Case {
        std::vector<int> indices;
        const zq::Mem1<zq::Col3>* colours;
    };
    const zq::Mem1<zq::Col3> none;
    // There are three vertices, so 0 to 2 are valid and 3 is the first index past the end. Each
    // case breaks a single rule, which shows that each is checked by itself.
    const Case cases[] = {
        {{0, 1}, &one},           // not a multiple of 3
        {{0, 1, 3}, &one},        // index past the vertices
        {{0, -1, 2}, &one},       // negative index
        {{0, 1, 2}, &none},       // no colour for the face
    };
    for (const Case& c : cases) {
        zq::Mem1<int> idx;
        idx.append(c.indices.data(), int(c.indices.size()));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(writePly(path.c_str(), v, idx, *c.colours));
        // Not even the "file open" line is printed: the lists are refused before the file is
        // opened.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
