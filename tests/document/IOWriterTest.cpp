/*
 * Checks the text that the writer produces for each kind of entry, then feeds such a stream to the
 * reader. A group stays open as long as the object returned by beginGroup lives, so the C++ scopes
 * in these tests set the nesting, and each level indents its entries by one space.
 */
#include <gtest/gtest.h>

#include "document/IOReader.h"
#include "document/IOWriter.h"

// Hands the reader a stream (the bytes of s, NULs included).
inline void setBytes(zq::IO::Reader& r, std::string_view s) { r.buffer.assign(s.begin(), s.end()); }

using zq::IO::Node;
using zq::IO::Reader;
using zq::IO::Writer;

TEST(IOWriterTest, WritesEveryEntryKindByteForByte) {
    Writer w;
    const int ints[3] = {1, 2, 3};
    const float floats[2] = {0.5f, -2.0f};
    const int one = 7;
    w.writeArray("a", "%d", ints, 3);
    {
        auto g = w.beginGroup("g");
        w.writeText("b", "%s", "x");
        // The payload holds a line feed and a bracket, which go out unescaped: the length written
        // before them delimits the blob.
        w.writeBlob("c", "\n]", 2);
        {
            auto inner = w.beginGroup("h");
            w.writeValue("v", "%d", &one);
        }
        w.writeArray("f", "%.1f", floats, 2);
    }
    w.writeRaw("d", "");
    // With a count of zero only the name and the line feed are written.
    w.writeArray("e", "%d", ints, 0);
    w.writeValue("s", "<%s>", "str");
    EXPECT_EQ(w.out,
              "(a)1,2,3\n"
              "[g]\n"
              " (b)x\n"
              " {c}2,\n]\n"
              " [h]\n"
              "  (v)7\n"
              " (f)0.5,-2.0\n"
              "(d)\n"
              "(e)\n"
              "(s)<str>\n");
    EXPECT_TRUE(w.groups.empty());
}

TEST(IOWriterTest, FormattedValuesHaveNoLengthLimit) {
    Writer w;
    const std::string longName(1000, 'n');
    w.writeText("name", "%s", longName.c_str());
    EXPECT_EQ(w.out, "(name)" + longName + "\n");
}

TEST(IOWriterTest, WrittenStreamParsesBack) {
    Writer w;
    // A NUL, a line feed and a brace would break a reader that looked for delimiters inside blobs.
    const unsigned char bytes[4] = {0, 255, '\n', '}'};
    {
        auto unit = w.beginGroup("unit");
        w.writeText("name", "%s", "model");
        // Both groups end at the same brace; locals are destroyed in reverse order, so the inner
        // one closes first.
        auto model = w.beginGroup("model");
        w.writeBlob("bin0", bytes, 4);
        w.writeBlob("bin1", bytes, 0);
    }
    w.writeText("name", "%s", "top");

    Reader r;
    setBytes(r, w.out);
    ASSERT_TRUE(r.parse());
    const Node& root = r.root();
    ASSERT_EQ(root.children().size(), 2u);
    const Node* unit = root.child("unit");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->kind, Node::Group);
    EXPECT_EQ(unit->child("name")->item(0), "model");
    const Node* model = unit->child("model");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->child("bin0")->payload(), std::string_view(reinterpret_cast<const char*>(bytes), 4));
    EXPECT_EQ(model->child("bin1")->count(), 0);
    // The lookup finds the top-level name, not the one inside the unit group.
    EXPECT_EQ(root.child("name")->item(0), "top");
}
