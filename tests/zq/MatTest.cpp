/*
 * Checks the matrix functions on small cases worked out by hand, then the projection matrices by
 * carrying camera points through them to screen pixels. Elements are listed row by row. Where a
 * shape does not fit or no inverse exists, the functions report it by returning an empty 0 x 0
 * matrix, which the failure cases look for. The projection tests need a GL context and set the
 * viewport before they ask for a matrix, as the result depends on the viewport's size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "support/GlContext.h"
#include "zq/Mat.h"

namespace {

using zq::Mat;

// Fills the elements in storage order, which is row after row. The list has to hold exactly rows *
// cols values, since the count is not checked here.
Mat make(int rows, int cols, std::initializer_list<float> v) {
    Mat m(rows, cols);
    int k = 0;
    for (float x : v) m.data[k++] = x;
    return m;
}

std::vector<float> elems(const Mat& m) { return std::vector<float>(m.data, m.data + m.count()); }

// The shape and count are asserted first, so the loop does not read past either array when the
// size is wrong. With the default tol of 0 the elements must be equal.
void expectMat(const Mat& m, int rows, int cols, const std::vector<float>& want, float tol = 0) {
    ASSERT_EQ(m.rows(), rows);
    ASSERT_EQ(m.cols(), cols);
    ASSERT_EQ(m.count(), int(want.size()));
    for (int k = 0; k < m.count(); ++k) EXPECT_NEAR(m.data[k], want[k], tol) << "element " << k;
}

zq::Pose quarterTurnZ(float x, float y, float z) {
    zq::Pose p;
    // A turn by 90 degrees about z has the quaternion (0, 0, sin 45, cos 45), and both of these
    // are the root of 0.5. It takes (1, 0, 0) to (0, 1, 0). As h is rounded to float, the tests
    // that use this pose allow 1e-6.
    const float h = float(std::sqrt(0.5));
    p.rot.x = 0;
    p.rot.y = 0;
    p.rot.z = h;
    p.rot.w = h;
    p.pos = zq::Vec3(x, y, z);
    return p;
}

TEST(MatTest, EyeAndResize) {
    expectMat(zq::eyeMat(2, 3), 2, 3, {1, 0, 0, 0, 1, 0});
    expectMat(zq::eyeMat(3, 2), 3, 2, {1, 0, 0, 1, 0, 0});

    // Growing fills the new cells from the identity, so a 3 x 4 rigid transform gets the bottom
    // row 0 0 0 1 and becomes a usable 4 x 4 matrix. Shrinking to 3 x 3 keeps the leading part of
    // each row, so 4, 8 and 12 drop out.
    const Mat rigid = make(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    expectMat(zq::resizeMat(4, 4, rigid), 4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1});
    const Mat full = zq::resizeMat(4, 4, rigid);
    expectMat(zq::resizeMat(3, 3, full), 3, 3, {1, 2, 3, 5, 6, 7, 9, 10, 11});
    // Resizing the empty matrix gives the identity of the new shape.
    expectMat(zq::resizeMat(2, 2, Mat()), 2, 2, {1, 0, 0, 1});
}

TEST(MatTest, PoseMatrixShapes) {
    // The turn fills the left 3 x 3 part and the position 1, 2, 3 the last column. The 3 x 4 shape
    // is the same matrix without its bottom row.
    const zq::Pose p = quarterTurnZ(1, 2, 3);
    expectMat(zq::poseMat(p, 4, 4), 4, 4, {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}, 1e-6f);
    expectMat(zq::poseMat(p, 3, 4), 3, 4, {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3}, 1e-6f);
    // A shape the pose writer does not know comes back zeroed, not uninitialised.
    expectMat(zq::poseMat(p, 2, 2), 2, 2, {0, 0, 0, 0});
}

// One product and what it must give. The shape is kept apart from the elements because a product
// can have no elements for different reasons.
struct ProductCase {
    Mat a, b;
    int rows, cols;
    std::vector<float> want;  // empty with rows == cols == 0: the failure value
};

TEST(MatTest, ProductsAndShapeFailures) {
    // The first element of the first case is 1 * 7 + 2 * 9 + 3 * 11 = 58. Empty operands come out
    // in two ways: 2 x 0 times 0 x 3 is a valid 2 x 3 matrix of empty sums, while a product with
    // no rows or no columns gives 0 x 0.
    const std::vector<ProductCase> cases = {
        {make(2, 3, {1, 2, 3, 4, 5, 6}), make(3, 2, {7, 8, 9, 10, 11, 12}), 2, 2, {58, 64, 139, 154}},
        {make(2, 3, {1, 2, 3, 4, 5, 6}), make(2, 3, {1, 2, 3, 4, 5, 6}), 0, 0, {}},
        {make(1, 5, {1, 2, 3, 4, 5}), make(5, 1, {1, 1, 1, 1, 1}), 1, 1, {15}},  // unrolled part plus a tail
        {make(1, 4, {1, 2, 3, 4}), make(4, 1, {4, 3, 2, 1}), 1, 1, {20}},        // unrolled part only
        {make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), zq::eyeMat(3, 3), 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {Mat(2, 0), Mat(0, 3), 2, 3, {0, 0, 0, 0, 0, 0}},  // inner size 0: the zero matrix
        {Mat(0, 2), make(2, 2, {1, 2, 3, 4}), 0, 0, {}},
        {make(2, 2, {1, 2, 3, 4}), Mat(2, 0), 0, 0, {}},
        {Mat(), Mat(), 0, 0, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Mat m = zq::mulMat(cases[i].a, cases[i].b);
        EXPECT_EQ(m.rows(), cases[i].rows);
        EXPECT_EQ(m.cols(), cases[i].cols);
        EXPECT_EQ(elems(m), cases[i].want);
    }
}

TEST(MatTest, ProductKeepsSummationOrder) {
    // 1e8 + 1 - 1e8 + 1 summed left to right in float is 1, not 2 or 0.
    const Mat a = make(1, 5, {1e8f, 1, -1e8f, 1, 0});
    // Floats near 1e8 are 8 apart, so 1e8 + 1 stays 1e8, taking 1e8 away leaves 0, and the next 1
    // gives 1. Adding the products in another grouping could keep the lost 1 and give 2.
    const Mat b = make(5, 1, {1, 1, 1, 1, 1});
    float s = 0;
    // The expected value comes from a plain float loop, so the comparison can be exact.
    for (int k = 0; k < 5; ++k) s += a.data[k] * b.data[k];
    EXPECT_EQ(zq::mulMat(a, b).data[0], s);
}

TEST(MatTest, PoseProducts) {
    const zq::Pose p = quarterTurnZ(1, 2, 3);
    Mat s = zq::eyeMat(4, 4);
    // Scaling x alone shows which factor acts first. In the first product the turn takes the
    // scaled (2, 0, 0) to (0, 2, 0) before the position (1, 2, 3) is added; in the second, the
    // scale also doubles the x that the pose has added.
    s(0, 0) = 2;
    // The pose applied after the scale: (1, 0, 0) -> (2, 0, 0) -> (1, 4, 3).
    const zq::Vec3 v = Mat::mulVec(zq::mulPoseMat(p, s), zq::Vec3(1, 0, 0));
    EXPECT_NEAR(v.x, 1, 1e-6);
    EXPECT_NEAR(v.y, 4, 1e-6);
    EXPECT_NEAR(v.z, 3, 1e-6);
    // The scale applied after the pose: (1, 0, 0) -> (1, 3, 3) -> (2, 3, 3).
    const zq::Vec3 w = Mat::mulVec(zq::mulMatPose(s, p), zq::Vec3(1, 0, 0));
    EXPECT_NEAR(w.x, 2, 1e-6);
    EXPECT_NEAR(w.y, 3, 1e-6);
    EXPECT_NEAR(w.z, 3, 1e-6);
    // Non-square: the pose matrix takes m's shape and the product fails.
    EXPECT_EQ(zq::mulPoseMat(p, Mat(3, 4)).count(), 0);
    // Here too the pose is written as 3 x 4, and 3 x 4 times 3 x 4 has no matching inner size.
    EXPECT_EQ(zq::mulMatPose(Mat(3, 4), p).count(), 0);
}

TEST(MatTest, TransposeAndSubMatrix) {
    const Mat m = make(2, 3, {1, 2, 3, 4, 5, 6});
    const Mat t = zq::trnMat(m);
    // The shape is asserted before the elements are read by row and column, which would go astray
    // in a matrix of another shape.
    ASSERT_EQ(t.rows(), 3);
    ASSERT_EQ(t.cols(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t(c, r), m(r, c));

    const Mat h = zq::resizeMat(4, 4, make(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    struct Case {
        int row, col, rows, cols, wantRows, wantCols;
        std::vector<float> want;
    };
    // Each size is cut to what remains after the start. From column 3 of 4, a request for 3
    // columns leaves 1, so the first case is 3 x 1. A start at row 4 leaves no rows but keeps its
    // 2 columns, so the empty block is 0 x 2 and not the 0 x 0 of a failure.
    const std::vector<Case> cases = {
        {0, 3, 3, 3, 3, 1, {4, 8, 12}},  // the translation column
        {0, 0, 3, 3, 3, 3, {1, 2, 3, 5, 6, 7, 9, 10, 11}},
        {2, 2, 5, 5, 2, 2, {11, 12, 0, 1}},  // clamped to what m holds
        {4, 0, 2, 2, 0, 2, {}},              // start on the last edge: empty block
        {0, 4, 2, 2, 2, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        const Mat s = zq::subMat(h, c.row, c.col, c.rows, c.cols);
        EXPECT_EQ(s.rows(), c.wantRows);
        EXPECT_EQ(s.cols(), c.wantCols);
        EXPECT_EQ(elems(s), c.want);
    }
}

TEST(MatTest, Inverse) {
    struct Case {
        Mat m;
        bool ok;
        std::vector<float> want;
    };
    // In the singular case the second row is twice the first, so elimination leaves a pivot of
    // exactly 0. The 3 x 3 case with an inverse has a 0 in the middle of its diagonal and needs
    // its last two rows swapped: the 4 at row 1, column 2 turns into 0.25 at row 2, column 1.
    const std::vector<Case> cases = {
        {make(2, 2, {0, 1, 1, 0}), true, {0, 1, 1, 0}},  // needs a row swap
        {make(2, 2, {1, 2, 2, 4}), false, {}},           // singular
        {make(1, 1, {4}), true, {0.25f}},
        {make(1, 1, {0}), false, {}},
        {make(2, 3, {1, 0, 0, 0, 1, 0}), false, {}},  // not square
        {make(3, 3, {2, 0, 0, 0, 0, 4, 0, 1, 0}), true, {0.5f, 0, 0, 0, 0, 1, 0, 0.25f, 0}},
        {make(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 1}), false, {}},  // zero column: no pivot
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Mat inv = zq::invMat(cases[i].m);
        // Failure must clear both dimensions as well as the count, since 0 x n would also hold no
        // elements.
        if (!cases[i].ok) {
            EXPECT_EQ(inv.count(), 0);
            EXPECT_EQ(inv.rows(), 0);
            EXPECT_EQ(inv.cols(), 0);
            continue;
        }
        expectMat(inv, cases[i].m.rows(), cases[i].m.cols(), cases[i].want, 1e-6f);
    }

    // A general rigid transform: m * inv(m) is the identity.
    const Mat m = zq::poseMat(quarterTurnZ(1, -2, 5), 4, 4);
    expectMat(zq::mulMat(m, zq::invMat(m)), 4, 4, elems(zq::eyeMat(4, 4)), 1e-6f);
    EXPECT_EQ(zq::invMat(Mat()).count(), 0);
}

// The kernel works on plain arrays and returns false where invMat returns an empty matrix. The
// caller supplies the scratch space, here as large as the matrix. The good case divides by powers
// of two, so its result is exact and compared without tolerance.
TEST(MatTest, InverseKernelReportsFailure) {
    const float sing[4] = {1, 2, 2, 4};
    float out[4], work[4];
    EXPECT_FALSE(zq::invMatData(out, sing, 2, 2, work));
    EXPECT_FALSE(zq::invMatData(out, sing, 1, 2, work));
    const float ok[4] = {2, 0, 0, 4};
    ASSERT_TRUE(zq::invMatData(out, ok, 2, 2, work));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.5f, 0, 0, 0.25f}));
}

TEST(MatTest, MatrixTimesPoint) {
    const zq::Vec3 v(1, 2, 3);
    struct Case {
        Mat m;
        zq::Vec3 want;
    };
    // A 3 x 3 matrix only turns the point, a 3 x 4 also adds its last column, and a 4 x 4 divides
    // by w as well: with a bottom row of 0 0 0 2 the point is halved, and with 0 0 1 0 w is z = 3.
    // Other shapes give the zero vector.
    const std::vector<Case> cases = {
        {make(3, 3, {0, -1, 0, 1, 0, 0, 0, 0, 1}), zq::Vec3(-2, 1, 3)},
        {make(3, 4, {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30}), zq::Vec3(11, 22, 33)},
        {make(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}), zq::Vec3(0.5, 1, 1.5)},
        {make(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}), zq::Vec3(1.0 / 3, 2.0 / 3, 1)},  // w = z
        {make(2, 2, {1, 0, 0, 1}), zq::Vec3(0, 0, 0)},
        {make(4, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}), zq::Vec3(0, 0, 0)},
        {Mat(), zq::Vec3(0, 0, 0)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const zq::Vec3 r = Mat::mulVec(cases[i].m, v);
        EXPECT_FLOAT_EQ(r.x, cases[i].want.x);
        EXPECT_FLOAT_EQ(r.y, cases[i].want.y);
        EXPECT_FLOAT_EQ(r.z, cases[i].want.z);
    }
    // A bottom row of zeros makes w 0. The division is carried out all the same and x = 1 / 0 is
    // infinite, so a caller has to expect results that are not finite.
    const zq::Vec3 inf = Mat::mulVec(make(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), v);
    EXPECT_FALSE(std::isfinite(inf.x));
}

TEST(MatTest, Scale) {
    const Mat m = make(2, 3, {1, -2, 3, 4, 5, 0.1f});
    expectMat(zq::scaleMat(m, 0.5), 2, 3, {0.5f, -1, 1.5f, 2, 2.5f, float(double(0.1f) * 0.5)});
    // The kernel multiplies in double: 16777217 is not a float, the product is rounded once.
    const float big[9] = {16777216, 3, 3, 3, 3, 3, 3, 3, 3};
    float out[9];
    zq::scale(out, 9, big, 1.0 + 1.0 / 16777216);
    EXPECT_EQ(out[0], float(16777216.0 * (1.0 + 1.0 / 16777216)));
    // This element shows the difference: 3 * (1 + 2^-24) lies three quarters of the way from 3 to
    // the next float and rounds up. A factor first rounded to float would be 1 and leave 3.
    EXPECT_EQ(out[8], float(3.0 * (1.0 + 1.0 / 16777216)));
}

// Applies a projection by hand, so the tests can state their results in pixels. The size passed to
// project has to be the one given to glViewport.
class MatProjTest : public test::GlTest {
protected:
    // Screen pixel (from the viewport's top-left corner) and depth of a camera point.
    static void project(const Mat& p, int vw, int vh, float X, float Y, float Z, double out[3]) {
        double clip[4];
        const double v[4] = {X, Y, Z, 1};
        for (int r = 0; r < 4; ++r) {
            clip[r] = 0;
            for (int c = 0; c < 4; ++c) clip[r] += double(p(r, c)) * v[c];
        }
        // Clip coordinates are divided by w and taken from -1..1 to pixels. The y axis is flipped
        // because rows count downwards: clip y / w = 1 is row 0. In a 200 x 100 viewport the
        // centre is (100, 50). Depth stays in -1..1.
        out[0] = (clip[0] / clip[3] + 1) * 0.5 * vw;
        out[1] = (1 - clip[1] / clip[3]) * 0.5 * vh;
        out[2] = clip[2] / clip[3];
    }
};

TEST_F(MatProjTest, PerspectiveCentredOnTheViewport) {
    glViewport(0, 0, 200, 100);
    // The principal point (79.5, 39.5) is the centre of a 160 x 80 image counted in pixel centres,
    // (160 - 1) / 2 and (80 - 1) / 2. The optical axis therefore lands in the middle of the
    // viewport at each depth, though the viewport has another size than the image.
    const zq::CamParam cam{0, 160, 80, 120, 120, 79.5f, 39.5f, {}};
    const float none[2] = {0, 0};
    const Mat p = zq::getProjMat(cam, none, 1, 0.5, 100);
    ASSERT_EQ(p.rows(), 4);
    ASSERT_EQ(p.cols(), 4);
    for (double Z : {0.5, 3.0, 100.0}) {
        double s[3];
        project(p, 200, 100, 0, 0, float(Z), s);
        EXPECT_NEAR(s[0], 100, 1e-3) << Z;
        EXPECT_NEAR(s[1], 50, 1e-3) << Z;
    }
    double s[3];
    project(p, 200, 100, 0, 0, 0.5f, s);
    EXPECT_NEAR(s[2], -1, 1e-5);
    project(p, 200, 100, 0, 0, 100, s);
    EXPECT_NEAR(s[2], 1, 1e-5);
    // Y points down in camera space and down on the screen: a point below the
    // axis lands fy * Y / Z pixels lower.
    project(p, 200, 100, 0.5f, 1, 4, s);
    // The offsets are 120 * 0.5 / 4 = 15 and 120 * 1 / 4 = 30, so the point lands at (115, 80).
    EXPECT_NEAR(s[0], 100 + 120 * 0.5 / 4, 1e-3);
    EXPECT_NEAR(s[1], 50 + 120 * 1.0 / 4, 1e-3);
}

TEST_F(MatProjTest, PanAndZoom) {
    glViewport(0, 0, 300, 200);
    const zq::CamParam cam{0, 100, 100, 90, 90, 40, 55, {}};
    const float none[2] = {0, 0}, pan[2] = {10, 0};
    const Mat base = zq::getProjMat(cam, none, 1, 1, 50);
    const Mat panned = zq::getProjMat(cam, pan, 1, 1, 50);
    const Mat zoomed = zq::getProjMat(cam, none, 2, 1, 50);
    // Principal point on screen: hx = 150 - (49.5 - 40), hy = 100 - (49.5 - 55).
    const double hx = 150 - 9.5, hy = 100 + 5.5;
    // For the second point, the plain view gives (140.5 + 30, 105.5 - 15) = (170.5, 90.5). At zoom
    // 2 the principal point is at (131, 111) and the offsets double, giving (191, 81).
    const float pts[][3] = {{0, 0, 5}, {1, -0.5f, 3}, {-2, 1, 10}};
    for (const auto& q : pts) {
        double a[3], b[3], c[3];
        project(base, 300, 200, q[0], q[1], q[2], a);
        project(panned, 300, 200, q[0], q[1], q[2], b);
        project(zoomed, 300, 200, q[0], q[1], q[2], c);
        EXPECT_NEAR(a[0], hx + 90 * q[0] / q[2], 1e-3);
        EXPECT_NEAR(a[1], hy + 90 * q[1] / q[2], 1e-3);
        // The pan is in screen pixels, so the shift is 10 for near and far points alike.
        EXPECT_NEAR(b[0], a[0] + 10, 1e-3);
        EXPECT_NEAR(b[1], a[1], 1e-3);
        // Zoom scales distances from the principal point's screen position,
        // which itself moves with the zoomed image centre offset.
        const double hx2 = 150 - 9.5 * 2, hy2 = 100 + 5.5 * 2;
        EXPECT_NEAR(c[0] - hx2, 2 * (a[0] - hx), 1e-3);
        EXPECT_NEAR(c[1] - hy2, 2 * (a[1] - hy), 1e-3);
    }
}

TEST_F(MatProjTest, Orthographic) {
    glViewport(0, 0, 120, 80);
    const zq::CamParam cam{1, 120, 80, 10, 10, 59.5f, 39.5f, {}};
    const float none[2] = {0, 0};
    const Mat p = zq::getProjMat(cam, none, 1, 2, 12);
    double s[3];
    project(p, 120, 80, 1.5f, -2, 7, s);
    // Without perspective, fx and fy are pixels per unit of length: 1.5 * 10 = 15 to the right and
    // -2 * 10 = 20 up. The depth of 7 has no part in it.
    EXPECT_NEAR(s[0], 60 + 15, 1e-3);
    EXPECT_NEAR(s[1], 40 - 20, 1e-3);
    EXPECT_NEAR(s[2], 0, 1e-5);  // midway between the planes
    project(p, 120, 80, 0, 0, 2, s);
    EXPECT_NEAR(s[2], -1, 1e-5);
    // With 1 here and 0 beside it, w does not depend on z, so the division by w leaves sizes
    // unchanged with distance.
    EXPECT_EQ(p(3, 3), 1.0f);
    EXPECT_EQ(p(3, 2), 0.0f);
}

}  // namespace
