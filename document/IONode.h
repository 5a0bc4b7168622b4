// IONode.h - one parsed entry of a tagged container stream.
//
// A node names its entry, tells its kind and points at its payload inside the
// reader's buffer (payloads are never copied; only the name is). Text payloads
// split into comma-separated items: "a,b,c" gives three items, "a,,b" an empty
// middle one, a trailing comma adds nothing and a payload that starts with a
// comma is a single item as a whole. Members of a group are its children, in
// stream order; look them up by name with children(name) and child(name, i).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zq::IO {

class Node {
public:
    enum Kind : int { Root = 0, Text = 1, Blob = 2, Group = 3 };

    std::string name;
    Kind kind = Root;
    int length = 0;              // Text: payload bytes; Blob: declared count; else 0
    const char* data = nullptr;  // into the reader's buffer, not owned

    // Text: item count; Blob: length; Group: member count; Root: 0.
    int count() const;

    // The items of a text payload (none for other kinds).
    std::vector<std::string> items() const;

    // Item i of a text node; the convert error when the node is not text or i
    // is not below the item count.
    std::string item(int i) const;

    // All members, in stream order.
    const std::vector<Node*>& children() const { return members; }

    // Members whose name equals name byte for byte, in stream order.
    std::vector<Node*> children(std::string_view name) const;

    // The index-th member called name, or null when there are not that many.
    Node* child(std::string_view name, int index = 0) const;

    // The payload as a view (text without its line feed, blob bytes).
    std::string_view payload() const { return data ? std::string_view(data, size_t(length)) : std::string_view(); }

private:
    friend class Reader;
    std::vector<Node*> members;

    // Calls fn(start, end) for each item of a text payload; returns the count.
    template <class Fn>
    int forEachItem(Fn&& fn) const;
};

}  // namespace zq::IO
