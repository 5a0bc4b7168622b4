// Vec.h - the small value records of the zq library and the vector, colour
// and material helpers that work on them.
//
// Every record is a plain aggregate copied bit by bit. Records documented as
// "not initialised" have trivial default constructors on purpose: arrays of
// them are allocated without touching their bytes.
//
// Numeric conventions: norms, divisions and products are evaluated in double
// and stored as float; sums of squares of float components are formed in
// float. A length not above 1e-20 counts as zero.
#pragma once

#include <array>

namespace zq {

// Near-zero guard of every normalisation, as a float constant.
constexpr float kTiny = 1e-20f;
// Pi rounded to float, as the degree conversions and hue maths use it.
constexpr double kPiF = 3.1415927410125732;

struct Vec2 {
    float x, y;
};

struct Vec3 {
    float x, y, z;
    Vec3() = default;
    // Each component narrowed to float (the project reader builds vectors this way).
    Vec3(double x_, double y_, double z_) : x(float(x_)), y(float(y_)), z(float(z_)) {}
};

// A ray: origin, then unit direction (the ray record of the renderer).
struct VecPD3 {
    Vec3 org, dir;
};

struct Col3 {
    unsigned char r, g, b;
};

struct Col4 {
    unsigned char r, g, b, a;
};

struct Rect2 {
    int x, y, w, h;
};

struct Line3 {
    Vec3 p[2];
};

struct Mesh3 {
    Vec3 p[3];  // corners in winding order
};

// A palette entry and the material of a render triangle. Its default is what
// Mem1<Material>::reset gives: colour (1, 1, 1, 1), parameters 0.
struct Material {
    float r, g, b, a;
    float params[5];  // surface parameters; their meaning belongs to the renderer
};

Vec3 addVec(const Vec3& a, const Vec3& b);
Vec3 scaleVec(const Vec3& v, double s);
Vec3 unitVec(const Vec3& v);
bool cmpVec(const Vec3& a, const Vec3& b, double eps);
// Hue in radians, saturation and value 0..1.
void hsvToRgb(const Vec3& hsv, Col3& out);
bool cmpMaterial(const Material& a, const Material& b, double eps);

// Component helpers used across the library (float results as stored).
Vec3 subVec(const Vec3& a, const Vec3& b);
Vec3 crossVec(const Vec3& a, const Vec3& b);
float dotVec(const Vec3& a, const Vec3& b);
float normVec(const Vec3& v);

}  // namespace zq

// Distance in the plane from p to the segment (seg[0], seg[1]) - (seg[2], seg[3]).
double pointSegmentDistance2D(const float p[2], const float seg[4]);

// Byte colour to float colour, each channel / 255 in single precision.
std::array<float, 4> rgba8ToFloat4(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
