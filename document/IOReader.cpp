#include "document/IOReader.h"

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

}  // namespace

bool Reader::parse() {
    nodes.clear();
    nodes.emplace_back();
    if (buffer.size() >= size_t(INT_MAX)) Error::raiseFormat();

    const char* buf = buffer.data();  // null when empty: then nothing is read
    const int64_t size = int64_t(buffer.size());
    std::vector<int> indent{-1};

    int64_t pos = 0;
    while (pos < size) {
        const char* open = static_cast<const char*>(std::memchr(buf + pos, '(', size_t(size - pos)));
        int64_t k = open ? open - buf : size;
        for (const char* c : {"{", "["}) {
            const void* q = std::memchr(buf + pos, *c, size_t(k - pos));
            if (q) k = static_cast<const char*>(q) - buf;
        }
        if (k >= size) Error::raiseFormat();
        const int64_t depth = k - pos;
        // The first entry has no indentation; later ones deepen by one at most.
        if (depth > int64_t(indent.back()) + 1) Error::raiseFormat();
        indent.push_back(int(depth));

        Node node;
        node.kind = buf[k] == '(' ? Node::Text : buf[k] == '{' ? Node::Blob : Node::Group;
        int64_t close = k + 1;
        while (close < size && buf[close] != ')' && buf[close] != '}' && buf[close] != ']') ++close;
        if (close >= size) Error::raiseFormat();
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
