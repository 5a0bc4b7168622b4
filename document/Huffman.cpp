/*
 * Turns symbol counts into code lengths, lengths into canonical codes, and codes into coded
 * streams and back. Both ways of making a table normally end in hmMakeTableFromLens, so the
 * lengths alone decide the codes. The two encoders emit the same bit order, one as a byte per bit,
 * the other straight into a BitWriter. Decoding first builds a tree from the same table and
 * restarts at its root after each symbol. Encoder and decoder must be given equal E, Bd and Bl,
 * since the stream does not carry them.
 */
#include "document/Huffman.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "document/IOError.h"

namespace zq {

namespace {

// A node of the merge that gives code lengths: its weight and the node it was
// merged into (-1 for the root).
struct Node {
    int64_t count = 0;
    int parent = -1;
};

}  // namespace

HmTable hmMakeTableFromCnts(const Mem1<int>& counts) {
    const int n = counts.count();
    std::vector<int> active;
    for (int i = 0; i < n; ++i)
        if (counts.data[i] > 0) active.push_back(i);
    if (active.empty()) return HmTable();
    // With a single used symbol the merge below would never run and its length would stay 0, which
    // means "no code"; the one-bit code is therefore set by hand.
    if (active.size() == 1) {
        HmTable table(n);
        table.data[active[0]].resize(1, nullptr);
        table.data[active[0]].data[0] = 0;
        return table;
    }

    // The first n nodes are the symbols themselves, so a symbol is also its node index; merged
    // nodes follow from index n. Unused symbols stay here with parent -1 but never enter the
    // active list.
    std::vector<Node> nodes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) nodes[size_t(i)].count = counts.data[i];
    while (active.size() >= 2) {
        const int merged = int(nodes.size());
        nodes.push_back(Node());
        for (int pick = 0; pick < 2; ++pick) {
            size_t best = 0;
            // The strict comparison keeps the earliest of equal counts. With <= the last one would
            // win, and the lengths, and so the coded files, could change.
            for (size_t a = 1; a < active.size(); ++a)
                if (nodes[size_t(active[a])].count < nodes[size_t(active[best])].count) best = a;
            // This reference stays valid because the merged node was pushed before it was taken; a
            // push_back after this point could move the nodes.
            Node& chosen = nodes[size_t(active[best])];
            nodes[size_t(merged)].count += chosen.count;
            chosen.parent = merged;
            // Erasing keeps the remaining entries in order, which the tie rule depends on;
            // swapping in the last entry would not.
            active.erase(active.begin() + std::ptrdiff_t(best));
        }
        active.push_back(merged);
    }

    Mem1<int> lens(n);
    // A symbol's code length is the number of parent steps up to the root. Counts {5, 2, 1, 1}
    // merge symbols 2 and 3, then symbol 1 with that node, then the result with symbol 0, giving
    // lengths {1, 2, 3, 3}.
    for (int i = 0; i < n; ++i) {
        int depth = 0;
        if (counts.data[i] > 0)
            for (int p = nodes[size_t(i)].parent; p >= 0; p = nodes[size_t(p)].parent) ++depth;
        lens.data[i] = depth;
    }
    return hmMakeTableFromLens(lens);
}

HmTable hmMakeTableFromLens(const Mem1<int>& lens) {
    const int n = lens.count();
    HmTable table(n);
    int m = 0, x = 0;
    for (int i = 0; i < n; ++i) {
        const int l = lens.data[i];
        if (l > 0) {
            m = m == 0 ? l : std::min(m, l);
            x = std::max(x, l);
        }
    }
    // With no used symbol the table still has n entries, all of them empty codes.
    if (x == 0) return table;

    std::vector<unsigned char> code(size_t(m), 0);
    int p = 0;
    for (int l = m; l <= x; ++l) {
        for (int i = 0; i < n; ++i) {
            if (lens.data[i] != l) continue;
            // p is the length of the last code given out, 0 before the first, which stays all
            // zeros. For {2, 1, 3, 3}, symbol 1 gets 0; adding one and widening gives symbol 0 the
            // code 10, then 11 widens to 110 for symbol 2, and 111 follows without widening.
            if (p >= 1) {
                // Add one, first bit most significant; then widen to l bits.
                for (size_t b = code.size(); b-- > 0;) {
                    if (code[b]) {
                        code[b] = 0;
                    } else {
                        code[b] = 1;
                        break;
                    }
                }
                code.resize(code.size() + size_t(l - p), 0);
            }
            table.data[i].resize(int(code.size()), code.data());
            p = l;
        }
    }
    return table;
}

Mem1<hmNode> hmMakeTree(const HmTable& table) {
    const int n = table.count();
    Mem1<hmNode> tree;
    // A binary tree with n leaves and no one-child nodes has 2n - 1 nodes; the lower bound of 1
    // covers the root when n is 0.
    tree.clearReserve(std::max(2 * n - 1, 1));
    *tree.extend(1) = hmNode();
    for (int i = 0; i < n; ++i) {
        const HmCode& code = table.data[i];
        const int len = code.count();
        if (len == 0) continue;
        int at = 0;
        for (int b = 0; b < len; ++b) {
            const int bit = code.data[b] ? 1 : 0;
            int next = tree.data[at].child[bit];
            if (next < 0) {
                next = tree.count();
                *tree.extend(1) = hmNode();
                tree.data[at].child[bit] = next;
            }
            at = next;
        }
        tree.data[at].value = i;
    }
    return tree;
}

Mem1<unsigned char> hmEncode(const HmTable& table, const Mem1<int>& s, int E, int Bd, int Bl) {
    Mem1<unsigned char> bits;
    const int n = s.count(), nt = table.count();
    auto raw = [&bits](int v, int count) {
        // Raw fields go least significant bit first, unlike codes: v = 6 in 3 bits gives 0, 1, 1.
        for (int b = 0; b < count; ++b) *bits.extend(1) = (unsigned char)((v >> b) & 1);
    };
    for (int i = 0; i < n;) {
        const int v = s.data[i];
        if (v < 0 || v >= nt || table.data[v].count() == 0) throw std::invalid_argument("hmEncode: symbol without a code");
        bits.append(table.data[v]);
        if (v == E) {
            // An escape takes up three entries of s, so both following values must exist before
            // they are read.
            if (i + 2 >= n) throw std::invalid_argument("hmEncode: escape without distance and length");
            raw(s.data[i + 1], Bd);
            raw(s.data[i + 2], Bl);
            i += 3;
        } else {
            ++i;
        }
    }
    return bits;
}

Mem1<int> hmDecode(const HmTable& table, const Mem1<unsigned char>& bits, int E, int Bd, int Bl) {
    const Mem1<hmNode> tree = hmMakeTree(table);
    Mem1<int> out;
    const int n = bits.count();
    int at = 0;
    for (int i = 0; i < n;) {
        at = tree.data[at].child[bits.data[i++] ? 1 : 0];
        // This must come before the next lookup, which would index with -1. It also catches a 1
        // bit when the table holds only the one-bit code 0.
        if (at < 0) IO::Error::raiseConvert();
        const int v = tree.data[at].value;
        if (v < 0) continue;
        *out.extend(1) = v;
        at = 0;
        if (v != E) continue;
        // Checking both fields at once lets the loop below read without bounds tests; the 64-bit
        // sum cannot overflow.
        if (int64_t(i) + Bd + Bl > n) IO::Error::raiseConvert();
        for (int count : {Bd, Bl}) {
            int r = 0;
            for (int b = 0; b < count; ++b) r |= (bits.data[i++] ? 1 : 0) << b;
            *out.extend(1) = r;
        }
    }
    return out;
}

int hmMaxLength(const HmTable& table) {
    int x = 0;
    for (int i = 0; i < table.count(); ++i) x = std::max(x, table.data[i].count());
    return x;
}

bool hmEncodePacked(const HmTable& table, const int* s, int n, int E, int Bd, int Bl, BitWriter& out) {
    const int nt = table.count();
    // Codes are gathered in 32-bit words, so longer ones cannot be held. The test precedes the
    // first put, so the caller can still fall back to hmEncode.
    if (hmMaxLength(table) > 32 || Bd > 32 || Bl > 32) return false;
    std::vector<uint32_t> rev(size_t(nt), 0);
    std::vector<int> len(size_t(nt), 0);
    for (int i = 0; i < nt; ++i) {
        const HmCode& c = table.data[i];
        uint32_t r = 0;
        // The first code bit lands in the lowest position: 110 becomes 3.
        for (int b = 0; b < c.count(); ++b) r |= uint32_t(c.data[b] ? 1 : 0) << b;
        rev[size_t(i)] = r;
        len[size_t(i)] = c.count();
    }
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate full mask. A width of
    // 3 gives mask 7.
    const uint32_t maskD = Bd >= 32 ? 0xFFFFFFFFu : (1u << Bd) - 1;
    const uint32_t maskL = Bl >= 32 ? 0xFFFFFFFFu : (1u << Bl) - 1;
    for (int i = 0; i < n;) {
        const int v = s[i];
        if (v < 0 || v >= nt || len[size_t(v)] == 0) throw std::invalid_argument("hmEncodePacked: symbol without a code");
        out.put(rev[size_t(v)], len[size_t(v)]);
        if (v == E) {
            if (i + 2 >= n) throw std::invalid_argument("hmEncodePacked: escape without distance and length");
            out.put(uint32_t(s[i + 1]) & maskD, Bd);
            out.put(uint32_t(s[i + 2]) & maskL, Bl);
            i += 3;
        } else {
            ++i;
        }
    }
    return true;
}

}  // namespace zq
