#include "unit/FaceRegion.h"

#include <algorithm>

namespace {

// The equivalence table of the two-pass labelling: entry k holds the
// provisional label that label k is joined to; a root holds itself. Entries
// only ever point to smaller labels, so the root of a class is its smallest
// label.
int labelRoot(const zq::Mem1<int>& table, int k) {
    while (table.data[k] != k) k = table.data[k];
    return k;
}

// Points every entry on the path from k to its root at m (m <= that root).
void joinLabels(zq::Mem1<int>& table, int k, int m) {
    while (table.data[k] != k) {
        const int next = table.data[k];
        table.data[k] = m;
        k = next;
    }
    table.data[k] = m;
}

}  // namespace

void labelConnected2D(zq::Mem2<int>& labels, const zq::Mem2<unsigned char>& mask) {
    const int w = mask.dims[0], h = mask.dims[1];
    labels.resize(w, h, nullptr);
    zq::Mem1<int> table;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int& cell = labels.data[x + y * w];
            cell = -1;
            if (!mask.data[x + y * w]) continue;
            int nb[2], n = 0;
            if (x > 0 && mask.data[x - 1 + y * w]) nb[n++] = labels.data[x - 1 + y * w];
            if (y > 0 && mask.data[x + (y - 1) * w]) nb[n++] = labels.data[x + (y - 1) * w];
            if (n == 0) {
                const int k = table.count();
                table.append(&k, 1);
                cell = k;
                continue;
            }
            int m = labelRoot(table, nb[0]);
            for (int i = 1; i < n; ++i) m = std::min(m, labelRoot(table, nb[i]));
            for (int i = 0; i < n; ++i) joinLabels(table, nb[i], m);
            cell = m;
        }
    for (int k = 0; k < table.count(); ++k) table.data[k] = labelRoot(table, table.data[k]);
    // Roots in label order are components in scan order. A root is smaller
    // than every other member of its class, so by the time a member is met
    // its root's entry already holds the component number.
    int next = 0;
    for (int k = 0; k < table.count(); ++k) table.data[k] = table.data[k] == k ? next++ : table.data[table.data[k]];
    for (int i = 0; i < w * h; ++i)
        if (labels.data[i] != -1) labels.data[i] = table.data[labels.data[i]];
}

zq::Mem1<zq::Rect2> maskToRects(const zq::Mem2<int>& labels) {
    const int w = labels.dims[0], h = labels.dims[1];
    int top = -1;
    for (int i = 0; i < w * h; ++i) top = std::max(top, labels.data[i]);
    zq::Mem1<zq::Rect2> boxes(top + 1);
    for (int k = 0; k <= top; ++k) boxes.data[k] = {0, 0, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = labels.data[x + y * w];
            if (k < 0) continue;
            zq::Rect2& b = boxes.data[k];
            if (b.w != 0 && b.h != 0) {
                const int right = std::max(b.x + b.w, x + 1), bottom = std::max(b.y + b.h, y + 1);
                b.x = std::min(b.x, x);
                b.y = std::min(b.y, y);
                b.w = right - b.x;
                b.h = bottom - b.y;
            } else {
                b = {x, y, 1, 1};
            }
        }
    return boxes;
}

zq::Mem1<zq::Mem1<zq::Vec2>> maskToContours(const zq::Mem2<int>& labels) {
    const int w = labels.dims[0], h = labels.dims[1];
    const zq::Mem1<zq::Rect2> boxes = maskToRects(labels);
    zq::Mem1<zq::Mem1<zq::Vec2>> contours(boxes.count());
    for (int k = 0; k < boxes.count(); ++k) contours.data[k] = zq::Mem1<zq::Vec2>();
    static const int dir[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};  // up, right, down, left
    for (int k = 0; k < boxes.count(); ++k) {
        const zq::Rect2 b = boxes.data[k];
        if (b.w == 0) continue;
        auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && labels.data[x + y * w] == k; };
        int sx = -1, sy = -1;
        for (int y = b.y; y < b.y + b.h && sx < 0; ++y)
            for (int x = b.x; x < b.x + b.w; ++x)
                if (in(x, y)) {
                    sx = x;
                    sy = y;
                    break;
                }
        int x = sx, y = sy, heading = 1;
        zq::Mem1<zq::Vec2>& out = contours.data[k];
        // Bounded by the number of edges the box can hold.
        const long long limit = 4LL * (b.w + 1) * (b.h + 1) + 8;
        for (long long steps = 0; steps < limit; ++steps) {
            const bool ul = in(x - 1, y - 1), ur = in(x, y - 1), dl = in(x - 1, y), dr = in(x, y);
            const bool edge[4] = {ul != ur, ur != dr, dl != dr, ul != dl};
            bool moved = false;
            for (int t = 0; t < 4 && !moved; ++t) {
                const int hd = (heading + 3 + t) % 4;
                const int nx = x + dir[hd][0], ny = y + dir[hd][1];
                if (!edge[hd] || nx < b.x || nx > b.x + b.w || ny < b.y || ny > b.y + b.h) continue;
                x = nx;
                y = ny;
                heading = hd;
                moved = true;
            }
            if (!moved) break;
            const zq::Vec2 p = {float(x - 0.5), float(y - 0.5)};
            out.append(&p, 1);
            if (x == sx && y == sy) break;
        }
    }
    return contours;
}
