#include "document/IOReader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "document/IOError.h"

namespace zq::IO {

namespace {

// The count of a blob header read the way atoi reads it: leading white space,
// an optional sign, then digits up to the first non-digit (none gives 0).
// Values beyond the int range come back clamped, so the caller rejects them.
int64_t readCount(const char* p, const char* end) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
        ++p;
    }
    return neg ? -v : v;
}

bool isOpening(char c) { return c == '(' || c == '{' || c == '['; }

// What one parsed entry holds: its node (twice, while the list grows), its
// indentation, its place in its parent's member list (twice, likewise) and
// a name too long to sit inside the node.
int64_t entryBytes(size_t nameLength) {
    return int64_t(2 * sizeof(Node) + sizeof(int) + 2 * sizeof(Node*) + (nameLength > 15 ? nameLength + 1 : 0));
}

}  // namespace

bool Reader::parse() {
    nodes.clear();
    nodes.emplace_back();
    if (buffer.size() >= size_t(INT_MAX)) Error::raiseFormat();

    const char* buf = buffer.data();  // null when empty: then nothing is read
    const int64_t size = int64_t(buffer.size());
    std::vector<int> indent{-1};
    // Every entry but a blob ends at a line feed, and blobs rarely hold many:
    // the line feeds count the entries closely enough to make room for them
    // at once instead of moving the list as it grows.
    size_t lines = 0;
    for (const char* p = buf; p && p < buf + size;) {
        const void* lf = std::memchr(p, '\n', size_t(buf + size - p));
        if (!lf) break;
        ++lines;
        p = static_cast<const char*>(lf) + 1;
    }
    size_t room = lines + 1;
    if (memoryLimit >= 0) room = std::min(room, size_t(memoryLimit / entryBytes(0)) + 1);
    nodes.reserve(room + 1);
    indent.reserve(room + 1);

    int64_t pos = 0, held = 0;
    while (pos < size) {
        // The indentation ends at the first opening bracket; a deeper one
        // than the entry before allows is an error, so the scan stops there.
        const int64_t most = std::min(size, pos + int64_t(indent.back()) + 2);
        int64_t k = pos;
        while (k < most && !isOpening(buf[k])) ++k;
        if (k >= size) Error::raiseFormat();
        const int64_t depth = k - pos;
        // The first entry has no indentation; later ones deepen by one at most.
        if (depth > int64_t(indent.back()) + 1 || !isOpening(buf[k])) Error::raiseFormat();
        indent.push_back(int(depth));

        Node node;
        node.kind = buf[k] == '(' ? Node::Text : buf[k] == '{' ? Node::Blob : Node::Group;
        int64_t close = k + 1;
        while (close < size && buf[close] != ')' && buf[close] != '}' && buf[close] != ']') ++close;
        if (close >= size) Error::raiseFormat();
        held += entryBytes(size_t(close - k - 1));
        if (memoryLimit >= 0 && held > memoryLimit) Error::raiseBudget(held);
        node.name.assign(buf + k + 1, size_t(close - k - 1));
        const int64_t p = close + 1;

        if (node.kind == Node::Blob) {
            const void* comma = p < size ? std::memchr(buf + p, ',', size_t(size - p)) : nullptr;
            if (!comma) Error::raiseFormat();
            const int64_t start = static_cast<const char*>(comma) - buf + 1;
            if (start >= size) Error::raiseFormat();
            const int64_t n = readCount(buf + p, buf + start - 1);
            if (n < 0 || n > size - start) Error::raiseFormat();
            node.length = int(n);
            node.data = buf + start;
            pos = start + n + 1;  // skips the writer's line feed unseen
        } else {
            const void* lf = p < size ? std::memchr(buf + p, '\n', size_t(size - p)) : nullptr;
            if (!lf) Error::raiseFormat();
            const int64_t end = static_cast<const char*>(lf) - buf;
            pos = end + 1;
            if (node.kind == Node::Text) {
                node.length = int(end - p);
                node.data = buf + p;
            } else {
                if (pos >= size) Error::raiseFormat();
                node.data = buf + pos;
            }
        }
        nodes.push_back(std::move(node));
    }

    // Link the tree: stack[d] is the parent of an entry indented d deep.
    std::vector<Node*> stack;
    for (size_t i = 1; i < nodes.size(); ++i) {
        const int d = indent[i];
        const int q = indent[i - 1];
        if (d > q)
            stack.push_back(&nodes[i - 1]);
        else
            stack.resize(stack.size() - size_t(q - d));
        stack[size_t(d)]->members.push_back(&nodes[i]);
    }
    return true;
}

}  // namespace zq::IO
