// XML.h - an element tree built in memory and written as indented XML.
//
//   zq::XML doc;
//   {
//       zq::XML::Tag a(&doc, "a x=\"1\"");   // begin: tag "a", attributes x="1"
//       doc.add("b", "hi");                   // leaf with text
//       doc.add("c", nullptr);                // empty leaf
//   }                                         // a ends: its parent is current again
//   doc.save("out.xml");
//
// writes the declaration line, then "<a x=\"1\">", "  <b>hi</b>", "  <c/>", "</a>".
// Elements live in a pool owned by the document; the root (pool element 0)
// is an unwritten container whose children are the file's top-level elements.
// A spec passed to begin/add is split at its first blank into the tag and the
// attribute text, which the caller builds as name="value" or name='value'
// pairs and which is stored verbatim.
//
// Escaping, done when the file is written (stored strings are never changed):
// - text: & < > " ' become &amp; &lt; &gt; &quot; &apos;.
// - attributes: the text is read as name="value" / name='value' pairs (blanks
//   allowed around '='); inside each value every & < > " ' is escaped, while
//   the quotes that delimit the value are kept. A value ends at the first
//   matching quote that is followed by the end of the text or by blanks and
//   another name= with a quote, so a quote that is part of a value (a name
//   like a"b in name="a"b") is escaped too. Characters outside any value have
//   & < > escaped and are otherwise kept.
// - tags are written as given (they are the writer's own constants).
// Text without any of & < > " ' and well-formed attribute text without them
// are written byte for byte as stored.
#pragma once

#include <string>

#include "zq/Mem.h"
#include "zq/Pool.h"
#include "zq/WriteResult.h"

namespace zq {

class File;

class XML {
public:
    struct Unit {
        Unit* parent = nullptr;
        Mem1<Unit*> children;  // not owned: they live in the document's pool
        std::string tag;
        std::string attributes;
        std::string text;
    };

    // Begins an element for the scope of the guard: its end makes the
    // parent of the current element current again.
    class Tag {
    public:
        XML* doc;
        Tag(XML* doc, const char* spec);
        ~Tag();
        Tag(const Tag&) = delete;
        Tag& operator=(const Tag&) = delete;
    };

    Unit* current;     // the element new children go into
    Pool<Unit> units;  // owns every element; the first is the root

    XML();
    // Elements point at each other inside the pool, so a document is not copied.
    XML(const XML&) = delete;
    XML& operator=(const XML&) = delete;

    // Appends a child of the current element and makes it current.
    void begin(const char* spec);
    // Appends a child of the current element; content (when not null) is its text.
    void add(const char* spec, const char* content);
    // The same, taking over a long text without copying it.
    void add(const char* spec, std::string&& content);

    // Writes the declaration and the root's children to path (mode "w").
    // A file that cannot be opened gets nothing and prints File's error line.
    // True when the file was opened and every byte reached it; on any
    // failure, which it names with its reason, an older file of that name
    // stays as it was (File.h).
    WriteResult save(const char* path) const;
    // Writes the declaration and the root's children to an open file.
    bool writeTo(File& f) const;
    // Writes u and its subtree, indented by two blanks per depth level.
    static void write(File& f, const Unit* u, int depth);

    static std::string escapeText(const std::string& s);
    static std::string escapeAttributes(const std::string& s);

private:
    Unit* append(const char* spec);
};

}  // namespace zq
