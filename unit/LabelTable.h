// LabelTable.h - the equivalence table of the two-pass connected-component
// labelling of face regions (labelConnected2D): entry k holds the
// provisional label that label k is joined to; a root holds itself. Entries
// only ever point to smaller labels, so the root of a class is its smallest
// label.
#pragma once

#include "zq/Mem.h"

inline int labelRoot(const zq::Mem1<int>& table, int k) {
    while (table.data[k] != k) k = table.data[k];
    return k;
}

// Points every entry on the path from k to its root at m (m <= that root).
inline void joinLabels(zq::Mem1<int>& table, int k, int m) {
    while (table.data[k] != k) {
        const int next = table.data[k];
        table.data[k] = m;
        k = next;
    }
    table.data[k] = m;
}
