#include "document/Lz77.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "document/IOError.h"

namespace zq {

namespace {

// Length of the common run of a and b, at most cap (a may overlap b).
template <class T>
inline int matchLength(const T* a, const T* b, int cap) {
    int n = 0;
    constexpr int per = int(sizeof(uint64_t) / sizeof(T));
    while (n + per <= cap) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        const uint64_t diff = x ^ y;
        if (diff) return n + int(__builtin_ctzll(diff) / (8 * sizeof(T)));
        n += per;
    }
    while (n < cap && a[n] == b[n]) ++n;
    return n;
}

// Chains only ever span the window, so a small table does.
constexpr int hashBits = 12;

template <class T>
inline uint32_t gramHash(const T* p, int k) {
    uint64_t h = 0;
    for (int i = 0; i < k; ++i) h = (h ^ uint64_t(uint32_t(p[i]))) * 0x9E3779B97F4A7C15ull;
    return uint32_t(h >> (64 - hashBits));
}

template <>
inline uint32_t gramHash<unsigned char>(const unsigned char* p, int k) {
    uint32_t v = 0;
    if (k == 4)
        std::memcpy(&v, p, 4);
    else
        std::memcpy(&v, p, size_t(k));  // k < 4
    return uint32_t((uint64_t(v) * 0x9E3779B97F4A7C15ull) >> (64 - hashBits));
}

template <class T>
Mem1<int> encode(const T* s, int n, int E, int W, int M, int X) {
    Mem1<int> out;
    if (n <= 0) return out;
    out.clearReserve(std::max(16, n / 8));
    auto emit = [&out](int v) { *out.extend(1) = v; };
    emit(int(s[0]));

    W = std::max(W, 0);
    const int k = std::clamp(M, 1, 4);  // a copy needs its first k symbols equal
    int ring = 1;
    while (ring <= W) ring <<= 1;
    std::vector<int> head(size_t(1) << hashBits, -1), prev(size_t(ring), -1);
    const int mask = ring - 1;
    int inserted = 0;  // positions below this are in the chains

    int pos = 1;
    while (pos < n) {
        const int limit = std::min(X, n - pos - 1);
        const int cap = limit + 1;  // a run is extended to at most cap symbols
        int bestD = 0, bestL = 0;
        if (M <= cap && W > 0) {
            // Within a streak of equal hashes (a run) each position links to
            // the one before it; head is written once per streak.
            uint32_t streak = ~0u;
            for (; inserted < pos; ++inserted) {
                const uint32_t h = gramHash(s + inserted, k);
                if (h == streak) {
                    prev[size_t(inserted & mask)] = inserted - 1;
                    continue;
                }
                if (streak != ~0u) head[streak] = inserted - 1;
                prev[size_t(inserted & mask)] = head[h];
                streak = h;
            }
            if (streak != ~0u) head[streak] = inserted - 1;
            const int lo = std::max(pos - W, 0);
            int need = std::max(M, 1);  // a candidate counts when its run is at least this long
            for (int j = head[gramHash(s + pos, k)]; j >= lo; j = prev[size_t(j & mask)]) {
                if (s[j + need - 1] != s[pos + need - 1]) continue;
                const int L = matchLength(s + j, s + pos, cap);
                if (L == X + 1) {  // only when cap == X + 1: the nearest such run wins, capped
                    bestD = pos - j;
                    bestL = X;
                    break;
                }
                if (L >= need) {  // farther candidates win ties
                    bestD = pos - j;
                    bestL = L;
                    need = L;
                }
            }
        }
        if (bestD == 0) {
            emit(int(s[pos]));
            ++pos;
        } else {
            int* o = out.extend(3);
            o[0] = E;
            o[1] = bestD;
            o[2] = bestL;
            pos += bestL;
        }
    }
    return out;
}

}  // namespace

Mem1<int> lzEncode(const Mem1<unsigned char>& s, int E, int W, int M, int X) {
    return encode(s.data, s.count(), E, W, M, X);
}

Mem1<int> lzEncode(const Mem1<int>& s, int E, int W, int M, int X) {
    return encode(s.data, s.count(), E, W, M, X);
}

Mem1<int> lzDecode(const Mem1<int>& s, int E, int limit) {
    Mem1<int> out;
    const int n = s.count();
    int len = 0;
    out.clearReserve(std::min(n, limit));
    for (int i = 0; i < n;) {
        if (s.data[i] != E) {
            if (len >= limit) IO::Error::raiseConvert();
            *out.extend(1) = s.data[i];
            ++len;
            ++i;
            continue;
        }
        if (i + 2 >= n) IO::Error::raiseConvert();
        const int d = s.data[i + 1], L = s.data[i + 2];
        if (d < 1 || d > len || L < 0 || L > limit - len) IO::Error::raiseConvert();
        int* o = out.extend(L);  // may move the block: index from data afterwards
        (void)o;
        for (int t = 0; t < L; ++t) out.data[len + t] = out.data[len + t - d];
        len += L;
        i += 3;
    }
    return out;
}

Mem1<int> countSymbols(const Mem1<int>& s, int E) {
    if (E < 0) throw std::invalid_argument("countSymbols: negative escape");
    Mem1<int> counts(E + 1);
    counts.fillZero();
    const int n = s.count();
    for (int i = 0; i < n;) {
        const int v = s.data[i];
        if (v < 0 || v > E) throw std::invalid_argument("countSymbols: symbol outside the alphabet");
        ++counts.data[v];
        i += v == E ? 3 : 1;
    }
    return counts;
}

}  // namespace zq
