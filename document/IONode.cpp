/*
 * Splits text payloads into items on demand and finds group members by name. Counting, listing and
 * picking items share one scan, so they agree on where items begin and end.
 */
#include "document/IONode.h"

#include <cstring>

#include "document/IOError.h"

namespace zq::IO {

template <class Fn>
int Node::forEachItem(Fn&& fn) const {
    if (kind != Text || length <= 0 || !data) return 0;
    const int len = length;
    auto nextComma = [&](int from) {
        const void* c = std::memchr(data + from, ',', size_t(len - from));
        return c ? int(static_cast<const char*>(c) - data) : len;
    };
    // The first item ends at the first comma, unless the payload starts with
    // one: then the whole payload is the first item.
    const int e = nextComma(0);
    int end = e >= 1 ? e : len;
    int n = 1;
    fn(0, end);
    // Starting past the last byte ends the loop, so "a," gives one item. In "a,,b" the second item
    // starts and ends at 2 and is empty.
    for (int start = end + 1; start < len; start = end + 1) {
        end = nextComma(start);
        fn(start, end);
        ++n;
    }
    return n;
}

int Node::count() const {
    switch (kind) {
        case Text: return forEachItem([](int, int) {});
        case Blob: return length;
        case Group: return int(members.size());
        default: return 0;
    }
}

std::vector<std::string> Node::items() const {
    std::vector<std::string> out;
    forEachItem([&](int s, int e) { out.emplace_back(data + s, size_t(e - s)); });
    return out;
}

std::string Node::item(int i) const {
    if (kind != Text || i < 0) Error::raiseConvert();
    std::string out;
    int k = 0;
    bool found = false;
    forEachItem([&](int s, int e) {
        // The scan has no early exit; k runs on past i, so the match happens at most once.
        if (k++ == i) {
            out.assign(data + s, size_t(e - s));
            found = true;
        }
    });
    if (!found) Error::raiseConvert();
    return out;
}

std::vector<Node*> Node::children(std::string_view key) const {
    std::vector<Node*> out;
    for (Node* m : members)
        if (m->name == key) out.push_back(m);
    return out;
}

Node* Node::child(std::string_view key, int index) const {
    if (index < 0) return nullptr;
    for (Node* m : members)
        if (m->name == key && index-- == 0) return m;
    return nullptr;
}

}  // namespace zq::IO
