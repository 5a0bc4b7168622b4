// IOReader.h - parses a tagged container stream held in memory.
//
// The caller fills `buffer` with the whole stream, calls parse() once and then
// queries the tree from nodes[0] (the unnamed root). Nodes point into `buffer`
// and into `nodes`, so neither may change while the nodes are in use.
//
// Stream grammar, entry by entry with nothing before, between or after:
//   indentation  one byte per enclosing group (any bytes count; the writer
//                uses spaces); it grows by at most one from entry to entry
//   "(" name ")" payload LF       text
//   "{" name "}" count "," bytes  blob: count raw bytes, then one skipped byte
//   "[" name "]" ... LF           group: its members follow one level deeper
// A name ends at the first ")", "}" or "]", whichever bracket opened it.
//
// Anything else - a missing bracket or line feed, a blob whose count is
// negative or runs past the data, a group header on the last line, an
// indentation jump, a stray byte after the last entry - prints and raises the
// format error (IOError.h). Parsing never reads outside the buffer, and its
// time grows in step with the stream's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/IONode.h"

namespace zq::IO {

class Reader {
public:
    std::string path;
    std::vector<char> buffer;
    std::vector<Node> nodes;
    // The most the parsed tree may take in memory, in bytes (below 0: no
    // limit); a stream of more entries than fit raises the limit error before
    // they are made.
    int64_t memoryLimit = -1;

    Reader() = default;
    // Nodes point into this reader: a copy would point into the original.
    // A move keeps both blocks, so it keeps the nodes valid.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    Reader(Reader&&) = default;
    Reader& operator=(Reader&&) = default;

    // Replaces nodes with the parsed tree; true, or the format error.
    bool parse();

    const Node& root() const { return nodes.front(); }
};

}  // namespace zq::IO
