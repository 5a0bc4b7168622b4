// Mat.cpp - matrix construction, products, inversion and the viewport projection.
//
// The raw-array kernels (mulMatData, invMatData, scale, eyeMatData) work on
// row-major float buffers and allocate nothing; the Mat-returning functions
// size one result and call them. Failure is the empty matrix.
#include "zq/Mat.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace zq {

void eyeMatData(float* data, int rows, int cols) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) data[r * cols + c] = r == c ? 1.0f : 0.0f;
}

Mat eyeMat(int rows, int cols) {
    Mat m(rows, cols);
    eyeMatData(m.data, rows, cols);
    return m;
}

// Starts from the identity, so added rows and columns stay neutral: a 3x4 transform grown to 4x4
// gains the last row 0 0 0 1.
Mat resizeMat(int rows, int cols, const Mat& src) {
    Mat m = eyeMat(rows, cols);
    const int nr = std::min(rows, src.rows());
    const int nc = std::min(cols, src.cols());
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c) m(r, c) = src(r, c);
    return m;
}

Mat poseMat(const Pose& pose, int rows, int cols) {
    Mat m(rows, cols);
    // poseToMat leaves shapes it does not know untouched; zero them rather
    // than hand out uninitialised elements.
    m.fillZero();
    poseToMat(m.data, rows, cols, pose);
    return m;
}

// Each output element is a row of a times a column of b, the latter read in steps of bCols. out
// must not overlap a or b, which are still being read while it is written.
void mulMatData(float* out, int rows, int cols, const float* a, int aRows, int aCols, const float* b, int bRows,
                int bCols) {
    (void)aRows;
    (void)bRows;
    // Callers guarantee rows == aRows, cols == bCols and aCols == bRows.
    const int n4 = aCols & ~3;
    for (int i = 0; i < rows; ++i) {
        const float* ai = a + i * aCols;
        for (int j = 0; j < cols; ++j) {
            const float* bj = b + j;
            float s = 0.0f;
            int k = 0;
            // Unrolled by four; the additions stay in k order.
            for (; k < n4; k += 4) {
                s += ai[k] * bj[k * bCols];
                s += ai[k + 1] * bj[(k + 1) * bCols];
                s += ai[k + 2] * bj[(k + 2) * bCols];
                s += ai[k + 3] * bj[(k + 3) * bCols];
            }
            // Adds what the blocks of four leave over: with aCols = 6, n4 is 4 and this takes k =
            // 4 and 5.
            for (; k < aCols; ++k) s += ai[k] * bj[k * bCols];
            out[i * cols + j] = s;
        }
    }
}

Mat mulMat(const Mat& a, const Mat& b) {
    if (a.cols() != b.rows() || a.rows() <= 0 || b.cols() <= 0) return Mat();
    Mat m(a.rows(), b.cols());
    mulMatData(m.data, a.rows(), b.cols(), a.data, a.rows(), a.cols(), b.data, b.rows(), b.cols());
    return m;
}

// The pose is built in m's own shape, so only a square m passes the size check in mulMat; a 3x4 m
// gives the empty matrix.
Mat mulPoseMat(const Pose& pose, const Mat& m) { return mulMat(poseMat(pose, m.rows(), m.cols()), m); }

Mat mulMatPose(const Mat& m, const Pose& pose) { return mulMat(m, poseMat(pose, m.rows(), m.cols())); }

// The shape picks the rule: 3x3 has no translation, 3x4 adds its last column, 4x4 also divides by
// w, which must not be 0. Other shapes return (0, 0, 0).
Vec3 mulMatVec(const float* d, int rows, int cols, const Vec3& v) {
    Vec3 r(0, 0, 0);
    if (rows == 3 && cols == 3) {
        r.x = d[0] * v.x + d[1] * v.y + d[2] * v.z;
        r.y = d[3] * v.x + d[4] * v.y + d[5] * v.z;
        r.z = d[6] * v.x + d[7] * v.y + d[8] * v.z;
    } else if (rows == 3 && cols == 4) {
        r.x = d[0] * v.x + d[1] * v.y + d[2] * v.z + d[3];
        r.y = d[4] * v.x + d[5] * v.y + d[6] * v.z + d[7];
        r.z = d[8] * v.x + d[9] * v.y + d[10] * v.z + d[11];
    } else if (rows == 4 && cols == 4) {
        const float x = d[0] * v.x + d[1] * v.y + d[2] * v.z + d[3];
        const float y = d[4] * v.x + d[5] * v.y + d[6] * v.z + d[7];
        const float z = d[8] * v.x + d[9] * v.y + d[10] * v.z + d[11];
        const float w = d[12] * v.x + d[13] * v.y + d[14] * v.z + d[15];
        r.x = x / w;
        r.y = y / w;
        r.z = z / w;
    }
    return r;
}

Vec3 Mat::mulVec(const Mat& m, const Vec3& v) { return mulMatVec(m.data, m.rows(), m.cols(), v); }

Mat trnMat(const Mat& m) {
    const int rows = m.rows(), cols = m.cols();
    Mat t(cols, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) t.data[c * rows + r] = m.data[r * cols + c];
    return t;
}

// The block is cut off at m's far edges: 3 rows asked from row 2 of a 4x4 matrix give 2. The near
// edges are not checked, so row and col must not be negative.
Mat subMat(const Mat& m, int row, int col, int rows, int cols) {
    const int nr = std::max(0, std::min(rows, m.rows() - row));
    const int nc = std::max(0, std::min(cols, m.cols() - col));
    Mat s(nr, nc);
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c) s(r, c) = m(row + r, col + c);
    return s;
}

// Gauss-Jordan elimination: the row operations that turn work into the identity turn out into the
// inverse. work needs n * n floats. After a false return, out may hold a half-finished result.
bool invMatData(float* out, const float* m, int rows, int cols, float* work) {
    if (rows != cols) return false;
    const int n = rows;
    if (n == 1) {
        if (std::fabs(m[0]) < kTiny) return false;
        out[0] = float(1.0 / double(m[0]));
        return true;
    }
    // out is overwritten before m is read, so the two must be separate buffers.
    eyeMatData(out, n, n);
    for (int k = 0; k < n * n; ++k) work[k] = m[k];
    for (int i = 0; i < n; ++i) {
        // Partial pivoting: the first row of largest magnitude wins.
        int pivot = i;
        float best = 0.0f;
        for (int r = i; r < n; ++r) {
            const float v = std::fabs(work[r * n + i]);
            if (v > best) {
                best = v;
                pivot = r;
            }
        }
        if (pivot > i) {
            for (int c = 0; c < n; ++c) {
                std::swap(work[i * n + c], work[pivot * n + c]);
                std::swap(out[i * n + c], out[pivot * n + c]);
            }
        }
        // Copied first, because the division below changes this very element when c reaches i.
        const float p = work[i * n + i];
        if (std::fabs(p) < kTiny) return false;
        float* wi = work + i * n;
        float* oi = out + i * n;
        for (int c = 0; c < n; ++c) {
            wi[c] /= p;
            oi[c] /= p;
        }
        // Clears column i both above and below the pivot, so no back substitution is needed.
        for (int k = 0; k < n; ++k) {
            if (k == i) continue;
            const float t = work[k * n + i];
            float* wk = work + k * n;
            float* ok = out + k * n;
            for (int c = 0; c < n; ++c) {
                wk[c] -= t * wi[c];
                ok[c] -= t * oi[c];
            }
        }
    }
    return true;
}

Mat invMat(const Mat& m) {
    Mat out(m.rows(), m.cols());
    Mat work(m.rows(), m.cols());
    // clear() leaves one dimension, so a failed result also reports 0 rows and 0 columns.
    if (!invMatData(out.data, m.data, m.rows(), m.cols(), work.data)) out.clear();
    return out;
}

void scale(float* dst, int n, const float* src, double s) {
    for (int i = 0; i < n; ++i) dst[i] = float(double(src[i]) * s);
}

Mat scaleMat(const Mat& m, double s) {
    Mat out(m.rows(), m.cols());
    scale(out.data, out.count(), m.data, s);
    return out;
}

// The viewport comes from GL, so a context must be current on the calling thread. zoom and both
// viewport sides must be nonzero and zNear must differ from zFar, as they form divisors.
Mat getProjMat(const CamParam& cam, const float offset[2], double zoom, double zNear, double zFar) {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    const float vw = float(vp[2]), vh = float(vp[3]);
    const float z = float(zoom);

    // Screen position of the principal point.
    const float hx = vw * 0.5f + offset[0] - (float(cam.width - 1) * 0.5f - cam.cx) * z;
    const float hy = vh * 0.5f + offset[1] - (float(cam.height - 1) * 0.5f - cam.cy) * z;

    // The viewport in image units relative to the principal point.
    const double left = -hx / zoom;
    // Example: viewport and image 640 wide, cx = 300, zoom 1, no offset: hx is 320 - 19.5 = 300.5,
    // so left is -300.5 and right is 339.5.
    const double right = vw / zoom - hx / zoom;
    const double top = -hy / zoom;
    const double bottom = vh / zoom - hy / zoom;

    const double n = zNear, f = zFar;
    Mat m(4, 4);
    m.fillZero();
    if (cam.type == 0) {
        const double sx = n / cam.fx, sy = n / cam.fy;
        m(0, 0) = float(2 * n / ((right - left) * sx));
        m(0, 2) = float(-(right + left) / (right - left));
        // top is the smaller value, so top - bottom is negative; with a positive fy this entry
        // turns the image's downward y into GL's upward y.
        m(1, 1) = float(2 * n / ((top - bottom) * sy));
        m(1, 2) = float(-(top + bottom) / (top - bottom));
        // Sends zNear to -1 and zFar to 1 after the division by w, which is +z here. With n = 1
        // and f = 3 the entries are 2 and -3: z = 1 gives -1 / 1, z = 3 gives 3 / 3.
        m(2, 2) = float((n + f) / (f - n));
        m(2, 3) = float(-2 * f * n / (f - n));
        m(3, 2) = 1.0f;
    } else {
        // Orthographic case: w stays 1, so size does not change with depth, and the off-centre
        // shift sits in the last column instead of the z column.
        m(0, 0) = float(2 / ((right - left) / cam.fx));
        m(0, 3) = float(-(right + left) / (right - left));
        m(1, 1) = float(2 / ((top - bottom) / cam.fy));
        m(1, 3) = float(-(top + bottom) / (top - bottom));
        m(2, 2) = float(2 / (f - n));
        m(2, 3) = float(-(n + f) / (f - n));
        m(3, 3) = 1.0f;
    }
    return m;
}

}  // namespace zq
