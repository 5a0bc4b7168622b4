/*
 * Tests the XML writer by building small trees in memory and comparing the saved bytes exactly,
 * indentation and line ends included. begin opens a child of current and moves current into it,
 * add appends a child and leaves current alone, and a Tag steps back out when its scope ends.
 * Strings stay raw in the tree and are escaped in the file, so several tests look at both sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"
#include "zq/XML.h"

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";

class XMLTest : public ::testing::Test {
protected:
    support::TempDir tmp;

    // Saves doc and returns the file's bytes; the open line must name the path.
    std::string saved(const zq::XML& doc) {
        const std::string path = tmp.file("doc.xml");
        // save reports on stdout, so the capture must start before the call; fetching the text
        // below also ends the capture.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(doc.save(path.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "file open w [" + path + "]\n");
        return support::readFileBytes(path);
    }
};

TEST_F(XMLTest, WritesFiveLineExample) {
    zq::XML doc;
    {
        // The braces set the element's extent: b and c go into a while the Tag lives, and its
        // destructor returns current to the root, units.at(0).
        zq::XML::Tag a(&doc, "a x=\"1\"");
        doc.add("b", "hi");
        doc.add("c", nullptr);
    }
    EXPECT_EQ(doc.current, doc.units.at(0));
    EXPECT_EQ(saved(doc), kDecl + "<a x=\"1\">\n  <b>hi</b>\n  <c/>\n</a>\n");
}

// The first blank alone separates tag from attributes, so the second blank of "x  word" stays in "
// word". An empty spec still creates a unit, with an empty tag.
TEST_F(XMLTest, BeginSplitsAtFirstBlank) {
    struct Case {
        const char* spec;
        const char* tag;
        const char* attributes;
    };
    const Case cases[] = {
        {"asset", "asset", ""},
        {"image id=\"texture\" name=\"texture\"", "image", "id=\"texture\" name=\"texture\""},
        {"x  word", "x", " word"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        zq::XML doc;
        zq::XML::Unit* root = doc.current;
        doc.begin(c.spec);
        ASSERT_EQ(root->children.count(), 1) << c.spec;
        zq::XML::Unit* u = root->children.data[0];
        EXPECT_EQ(doc.current, u) << c.spec;
        EXPECT_EQ(u->parent, root);
        EXPECT_EQ(u->tag, c.tag) << c.spec;
        EXPECT_EQ(u->attributes, c.attributes) << c.spec;
        EXPECT_EQ(u->text, "");
    }
}

TEST_F(XMLTest, AddKeepsCurrentAndStoresText) {
    zq::XML doc;
    doc.begin("p");
    zq::XML::Unit* p = doc.current;
    doc.add("q", "text");
    // A null text is stored as an empty string, so both are written alike, as <r/>.
    doc.add("r", nullptr);
    EXPECT_EQ(doc.current, p);
    ASSERT_EQ(p->children.count(), 2);
    EXPECT_EQ(p->children.data[0]->text, "text");
    EXPECT_EQ(p->children.data[1]->text, "");
    EXPECT_EQ(p->children.data[1]->parent, p);
}

TEST_F(XMLTest, ChildrenWinOverTextAndEmptyTextIsEmptyElement) {
    zq::XML doc;
    doc.begin("p");
    // A unit with children is written without its own text, so "lost" must not reach the file.
    doc.current->text = "lost";
    doc.add("q", "");
    // No Tag is in use here, so the test itself has to step back to the parent.
    doc.current = doc.current->parent;
    EXPECT_EQ(saved(doc), kDecl + "<p>\n  <q/>\n</p>\n");
}

// The root unit only holds the top-level elements and has no markup of its own, so nothing follows
// the declaration.
TEST_F(XMLTest, EmptyDocumentWritesDeclarationOnly) {
    zq::XML doc;
    EXPECT_EQ(saved(doc), kDecl);
}

TEST_F(XMLTest, UnopenablePathWritesNothing) {
    zq::XML doc;
    doc.add("a", "b");
    // The directory "missing" does not exist and save must not create it, so the open fails and
    // the error line replaces the usual one.
    const std::string path = tmp.file("missing/doc.xml");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(doc.save(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file error w [" + path + "]\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Input counts as raw text, even where it looks escaped already: "&amp;" becomes "&amp;amp;",
// which a parser turns back into the five characters given.
TEST_F(XMLTest, EscapesText) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain text 1.0 (3,4,5) x 7", "plain text 1.0 (3,4,5) x 7"},
        {"a&b", "a&amp;b"},
        {"<b>", "&lt;b&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"Bob's", "Bob&apos;s"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(zq::XML::escapeText(in), out) << in;
}

// All attributes arrive as one string, so delimiting quotes must be told from quotes that belong
// to a value. In name="a" b" id="2" the second quote is data and becomes &quot;, while the third
// closes the value ahead of id= and stays.
TEST_F(XMLTest, EscapesAttributeValuesKeepingQuoting) {
    const std::pair<const char*, const char*> cases[] = {
        // Well-formed text without special characters is unchanged.
        {"id=\"a\" name=\"b\"", "id=\"a\" name=\"b\""},
        {"x='10.0mm' fill='#ff0000' stroke-width='0.2mm'", "x='10.0mm' fill='#ff0000' stroke-width='0.2mm'"},
        {" word", " word"},
        {"a = \"1\"  b='2' ", "a = \"1\"  b='2' "},
        {"url=\"#Material-effect\"", "url=\"#Material-effect\""},
        // Special characters in values are escaped, delimiting quotes kept.
        {"name=\"a&b\"", "name=\"a&amp;b\""},
        {"name=\"<x>\" id=\"1\"", "name=\"&lt;x&gt;\" id=\"1\""},
        {"name=\"Bob's\"", "name=\"Bob&apos;s\""},
        {"name='say \"hi\"'", "name='say &quot;hi&quot;'"},
        // A quote inside a value that matches its delimiters.
        {"id=\"n\" name=\"a\"b\"", "id=\"n\" name=\"a&quot;b\""},
        {"name=\"a\" b\" id=\"2\"", "name=\"a&quot; b\" id=\"2\""},
        {"name='it's' id='3'", "name='it&apos;s' id='3'"},
        // Text outside values keeps its quotes but not its markup.
        {"name=\"open", "name=\"open"},
        {"name=\"a<b", "name=\"a&lt;b"},
        {"junk<&> k=\"v\"", "junk&lt;&amp;&gt; k=\"v\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(zq::XML::escapeAttributes(in), out) << in;
}

TEST_F(XMLTest, WritesEscapedNamesIntoFile) {
    zq::XML doc;
    // The last two quotes differ in role: the first belongs to the value and is escaped, the
    // second closes the attribute.
    doc.begin("node id=\"bone0\" name=\"R&D <arm> \"x\"\"");
    doc.add("text x='1.0mm'", "No.1 & <2>");
    doc.current = doc.current->parent;
    EXPECT_EQ(saved(doc), kDecl +
                              "<node id=\"bone0\" name=\"R&amp;D &lt;arm&gt; &quot;x&quot;\">\n"
                              "  <text x='1.0mm'>No.1 &amp; &lt;2&gt;</text>\n"
                              "</node>\n");
    // The stored strings stay as the caller gave them.
    EXPECT_EQ(doc.units.at(1)->attributes, "id=\"bone0\" name=\"R&D <arm> \"x\"\"");
}

// The file holds each text as escapeText gives it, also a text longer than
// the file's buffer with markup at its ends, and one handed over by move.
TEST_F(XMLTest, FileTextIsEscapedLikeEscapeText) {
    // 3 << 20 is 3145728 characters; markup at the start, middle and end shows whether a piece is
    // lost or left raw when the text is written in parts.
    std::string big(3 << 20, 'n');
    big[0] = '<';
    big[big.size() / 2] = '&';
    big.back() = '"';
    const std::string texts[] = {"plain", "a&b", "<b>", "say \"hi\"", "Bob's", "&amp;", "x<", ">y", big};
    zq::XML doc;
    std::string expected = kDecl;
    for (const std::string& t : texts) {
        doc.add("t", t.c_str());
        expected += "<t>" + zq::XML::escapeText(t) + "</t>\n";
    }
    // The temporary copy is what gets moved from, so big is still whole for the expected text
    // below.
    doc.add("moved", std::string(big));
    expected += "<moved>" + zq::XML::escapeText(big) + "</moved>\n";
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both multi-megabyte strings on a
    // mismatch.
    EXPECT_TRUE(saved(doc) == expected);
}

// The depth goes past what a one-byte level counter could hold. Each level indents by two blanks,
// so the innermost element, d = 599, follows 1198 of them.
TEST_F(XMLTest, NestsBeyond255Levels) {
    const int depth = 600;
    zq::XML doc;
    std::string expected = kDecl;
    for (int d = 0; d < depth; ++d) {
        doc.begin("e");
        expected += std::string(2 * d, ' ') + (d + 1 < depth ? "<e>\n" : "<e/>\n");
    }
    // Starts at depth - 2 because the innermost element has no children and closes itself; the
    // other 599 close from the inside out.
    for (int d = depth - 2; d >= 0; --d) expected += std::string(2 * d, ' ') + "</e>\n";
    EXPECT_EQ(saved(doc), expected);
}

// current is put back on the root while the Tag is still open, so the Tag ends with no level left
// to leave. It must keep current on the root, or the following add would have no unit to put b in.
TEST_F(XMLTest, TagEndAtRootStaysOnRoot) {
    zq::XML doc;
    zq::XML::Unit* root = doc.current;
    { zq::XML::Tag t(&doc, "a"); doc.current = root; }
    EXPECT_EQ(doc.current, root);
    doc.add("b", nullptr);
    EXPECT_EQ(root->children.count(), 2);
}

}  // namespace
