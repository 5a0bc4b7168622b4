#include <gtest/gtest.h>

#include <random>
#include <string>

#include "document/IOError.h"
#include "document/IOReader.h"

// Hands the reader a stream (the bytes of s, NULs included).
inline void setBytes(zq::IO::Reader& r, std::string_view s) { r.buffer.assign(s.begin(), s.end()); }

using zq::IO::Error;
using zq::IO::Node;
using zq::IO::Reader;

namespace {

Reader parsed(const std::string& bytes) {
    Reader r;
    setBytes(r, bytes);
    r.parse();
    return r;
}

}  // namespace

TEST(IOReaderTest, ParsesTheMinimalStreamWithAGroup) {
    Reader r;
    setBytes(r, "(a)1,2,3\n[g]\n (b)x\n {c}2,\x01\x02\n(d)\n");
    ASSERT_TRUE(r.parse());
    ASSERT_EQ(r.nodes.size(), 6u);
    const Node& root = r.root();
    EXPECT_EQ(root.kind, Node::Root);
    ASSERT_EQ(root.children().size(), 3u);
    const Node* a = root.child("a");
    EXPECT_EQ(a->kind, Node::Text);
    EXPECT_EQ(a->count(), 3);
    EXPECT_EQ(a->items(), (std::vector<std::string>{"1", "2", "3"}));
    const Node* g = root.child("g");
    EXPECT_EQ(g->kind, Node::Group);
    EXPECT_EQ(g->count(), 2);
    EXPECT_EQ(g->child("b")->item(0), "x");
    const Node* c = g->child("c");
    EXPECT_EQ(c->kind, Node::Blob);
    EXPECT_EQ(c->count(), 2);
    EXPECT_EQ(c->payload(), "\x01\x02");
    const Node* d = root.child("d");
    EXPECT_EQ(d->length, 0);
    EXPECT_EQ(d->count(), 0);
    EXPECT_EQ(*d->data, '\n');
}

TEST(IOReaderTest, AMovedReaderKeepsItsNodes) {
    Reader r = parsed("[g]\n (name)a long enough name to live on the heap\n");
    Reader moved = std::move(r);
    EXPECT_EQ(moved.root().child("g")->child("name")->item(0), "a long enough name to live on the heap");
}

TEST(IOReaderTest, EmptyStreamIsTheRootAlone) {
    Reader r = parsed("");
    ASSERT_EQ(r.nodes.size(), 1u);
    EXPECT_TRUE(r.root().children("x").empty());
    EXPECT_EQ(r.root().child("x"), nullptr);
}

TEST(IOReaderTest, ItemsSplitAtCommas) {
    struct Case {
        const char* payload;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c"}}, {"a,,b", {"a", "", "b"}}, {"a,", {"a"}},
        {",a,b", {",a,b"}},         {"abc", {"abc"}},          {"", {}},
    };
    for (const Case& c : cases) {
        Reader r = parsed(std::string("(t)") + c.payload + "\n");
        const Node* t = r.root().child("t");
        EXPECT_EQ(t->items(), c.items) << c.payload;
        EXPECT_EQ(t->count(), int(c.items.size())) << c.payload;
    }
}

TEST(IOReaderTest, ItemOutOfRangeOrNotTextIsAConvertError) {
    Reader r = parsed("(t)a,b\n(e)\n{b}1,x\n[g]\n (m)1\n");
    EXPECT_EQ(r.root().child("t")->item(1), "b");
    auto expectConvert = [](auto fn) {
        try {
            fn();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "zqio:convert error\n");
            EXPECT_FALSE(e.isFormat());
        }
    };
    testing::internal::CaptureStdout();
    expectConvert([&] { r.root().child("t")->item(2); });
    expectConvert([&] { r.root().child("t")->item(-1); });
    expectConvert([&] { r.root().child("e")->item(0); });
    expectConvert([&] { r.root().child("b")->item(0); });
    expectConvert([&] { r.root().child("g")->item(0); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the convert error prints nothing
}

TEST(IOReaderTest, ChildrenAreFoundByExactNameInStreamOrder) {
    Reader r = parsed("[g]\n (x)1\n (y)2\n (x)3\n (xx)4\n");
    const Node* g = r.root().child("g");
    const auto xs = g->children("x");
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(xs[0]->item(0), "1");
    EXPECT_EQ(xs[1]->item(0), "3");
    EXPECT_EQ(g->child("x", 1)->item(0), "3");
    EXPECT_EQ(g->child("y", 1), nullptr);
    EXPECT_EQ(g->child("x", -1), nullptr);
}

TEST(IOReaderTest, LenientCasesOfTheGrammar) {
    // A name is cut at any closing bracket; the rest starts the payload.
    Reader r1 = parsed("(a]b)c\n");
    EXPECT_EQ(r1.root().child("a")->payload(), "b)c");
    // Bytes after a group's bracket are ignored; indentation may be any byte.
    Reader r2 = parsed("[g]junk\n\t(m)1\n");
    EXPECT_EQ(r2.root().child("g")->child("m")->item(0), "1");
    // The byte after a blob is skipped unseen, and may be missing at the end.
    Reader r3 = parsed("{b}2,xyZ(t)1\n{c}3,abc");
    EXPECT_EQ(r3.root().child("b")->payload(), "xy");
    EXPECT_EQ(r3.root().child("t")->item(0), "1");
    EXPECT_EQ(r3.root().child("c")->payload(), "abc");
    // A zero blob count skips one byte; atoi-style counts.
    Reader r4 = parsed("{z}0,\n{w} +2x,ab\n");
    EXPECT_EQ(r4.root().child("z")->count(), 0);
    EXPECT_EQ(r4.root().child("w")->payload(), "ab");
    // Dedenting closes several groups at once; members may follow a text entry.
    Reader r5 = parsed("[a]\n [b]\n  (c)1\n(d)2\n(e)\n (f)3\n");
    EXPECT_EQ(r5.root().child("a")->child("b")->child("c")->item(0), "1");
    EXPECT_EQ(r5.root().child("d")->item(0), "2");
    EXPECT_EQ(r5.root().child("e")->child("f")->item(0), "3");
    // Parsing again replaces the nodes.
    setBytes(r5, "(x)1\n");
    r5.parse();
    EXPECT_EQ(r5.nodes.size(), 2u);
}

TEST(IOReaderTest, MalformedStreamsAreFormatErrors) {
    const std::string cases[] = {
        "\n",                       // a stray line feed after the (empty) last entry
        "(a)1\n ",                  // a stray space at the end
        "(a)1",                     // text without its line feed
        "(a",                       // name without its closing bracket
        "no brackets\n",            // no entry at all
        "[g]\n",                    // group header on the last line
        "[g]",                      // group header without a line feed
        "{b}3",                     // blob without a comma
        "{b}0,",                    // nothing after the comma
        "{b}5,abc\n",               // count runs past the data
        "{b}-1,abc\n",              // negative count
        "{b}99999999999999999999,x",  // count beyond any int
        " (a)1\n",                  // first entry indented
        "[g]\n  (a)1\n",            // indentation jumps by two
        "(a)1\n[g]\n (b)\n   (c)\n",  // a jump deeper down
        std::string("(a)1\n\0", 6),  // a NUL after the last entry
    };
    for (const std::string& bytes : cases) {
        Reader r;
        setBytes(r, bytes);
        testing::internal::CaptureStdout();
        bool raised = false;
        try {
            r.parse();
        } catch (const Error& e) {
            raised = true;
            EXPECT_STREQ(e.what(), "zqio:format error\n");
            EXPECT_TRUE(e.isFormat());
        }
        EXPECT_TRUE(raised) << testing::PrintToString(bytes);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "zqio:format error\n") << testing::PrintToString(bytes);
    }
}

TEST(IOReaderTest, AMemoryLimitStopsAStreamOfTooManyEntries) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "[g]\n (a)1\n";
    Reader r;
    setBytes(r, bytes);
    r.memoryLimit = 100000;  // room for a few hundred entries
    testing::internal::CaptureStdout();
    try {
        r.parse();
        ADD_FAILURE() << "parsed beyond the limit";
    } catch (const Error& e) {
        EXPECT_TRUE(e.isLimit());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    r.memoryLimit = 10000000;
    ASSERT_TRUE(r.parse());
    EXPECT_EQ(r.root().children().size(), 1000u);
}

TEST(IOReaderTest, MutatedStreamsParseOrFailCleanly) {
    const std::string good = "(.zvr)1.0\n[unit]\n (name)model\n {palette}4,\x01\x02\x03\x04\n [model]\n  (name)layer 01\n  {bin0}3,abc\n(end)\n";
    std::mt19937 rng(21);
    const char alphabet[] = "([{}])\n, 0123456789-";
    int failures = 0;
    testing::internal::CaptureStdout();
    for (int round = 0; round < 4000; ++round) {
        std::string s = good;
        for (int k = 0; k < 1 + int(rng() % 3); ++k) s[rng() % s.size()] = alphabet[rng() % (sizeof(alphabet) - 1)];
        if (round % 5 == 0) s.resize(rng() % s.size());
        Reader r;
        setBytes(r, s);
        try {
            r.parse();
            for (const Node& n : r.nodes) {  // every payload lies inside the buffer
                if (n.kind == Node::Root) continue;
                ASSERT_GE(n.data, r.buffer.data());
                ASSERT_LE(n.data + n.length, r.buffer.data() + r.buffer.size());
                n.count();
            }
        } catch (const Error& e) {
            EXPECT_TRUE(e.isFormat());
            ++failures;
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(failures, 500);
}
