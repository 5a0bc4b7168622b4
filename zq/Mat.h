// Mat.h - the general float matrix and the functions that build new ones.
//
// A Mat is a two-dimensional Mem<float>, row-major: dims[0] is the column
// count, dims[1] the row count, element (r, c) at index r*cols + c. Matrices
// multiply column vectors. Products, inverses and projections return a new
// matrix; the empty matrix (count() == 0) is their failure value.
#pragma once

#include "zq/CamParam.h"
#include "zq/Mem.h"
#include "zq/Pose.h"

namespace zq {

class Mat : public Mem<float> {
public:
    Mat() { ndim = 2; }
    Mat(int rows, int cols) {
        ndim = 2;
        dims[0] = cols;
        dims[1] = rows;
        reserve(rows * cols, nullptr);
    }
    Mat(const Mat& o) : Mat() { *this = o; }
    Mat(Mat&& o) noexcept { takeFrom(o); }
    Mat& operator=(const Mat& o) {
        Mem<float>::operator=(o);
        return *this;
    }
    Mat& operator=(Mat&& o) noexcept {
        Mem<float>::operator=(std::move(o));
        return *this;
    }

    int rows() const { return ndim >= 2 ? dims[1] : 0; }
    int cols() const { return ndim >= 2 ? dims[0] : 0; }
    float& operator()(int r, int c) { return data[r * dims[0] + c]; }
    float operator()(int r, int c) const { return data[r * dims[0] + c]; }

    static Vec3 mulVec(const Mat& m, const Vec3& v);
};

Mat eyeMat(int rows, int cols);
void eyeMatData(float* data, int rows, int cols);
Mat resizeMat(int rows, int cols, const Mat& src);
Mat poseMat(const Pose& pose, int rows, int cols);

Mat mulMat(const Mat& a, const Mat& b);
void mulMatData(float* out, int rows, int cols, const float* a, int aRows, int aCols, const float* b, int bRows,
                int bCols);
Mat mulPoseMat(const Pose& pose, const Mat& m);
Mat mulMatPose(const Mat& m, const Pose& pose);
Vec3 mulMatVec(const float* data, int rows, int cols, const Vec3& v);

Mat trnMat(const Mat& m);
Mat subMat(const Mat& m, int row, int col, int rows, int cols);
Mat invMat(const Mat& m);
bool invMatData(float* out, const float* m, int rows, int cols, float* work);
Mat scaleMat(const Mat& m, double s);
void scale(float* dst, int n, const float* src, double s);

// Projection of the intrinsics onto the current GL viewport, centred,
// magnified by zoom and shifted by offset (screen pixels, +y down).
Mat getProjMat(const CamParam& cam, const float offset[2], double zoom, double zNear, double zFar);

}  // namespace zq
