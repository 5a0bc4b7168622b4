/*
 * Maps ints to bytes for Mem::convert: shift, scale, clamp, then round halves up, so 2.5 becomes
 * 3.
 */
#include "zq/Mem.h"

namespace zq {

void intToByte(unsigned char* dst, int n, const int* src, float scale, float offset) {
    for (int i = 0; i < n; ++i) {
        const float x = (float(src[i]) - offset) * scale;
        const double d = x;
        if (d < 0)
            dst[i] = 0;
        else if (d > 255)
            dst[i] = 255;
        else
            dst[i] = (unsigned char)(int)(d + 0.5);
    }
}

}  // namespace zq
