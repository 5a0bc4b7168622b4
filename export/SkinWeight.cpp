/*
 * Measures distances from points to bone segments and turns them into two-bone skin weights.
 * boneSegments and boneLayerFlags produce lists indexed like the bone list; computeSkinWeight
 * needs all three to match and the point to lie in the segments' space. It scans the bones twice,
 * since the limit for a second bone depends on the final nearest distance.
 */
#include "export/SkinWeight.h"

#include <cmath>

#include "document/Bone.h"

namespace {

// |a - b|: the sum of squares in single precision, the root in double.
double distance(const zq::Vec3& a, const zq::Vec3& b) { return double(zq::normVec(zq::subVec(a, b))); }

}  // namespace

double pointSegmentDistance3D(const zq::Vec3& p, const zq::Line3& s) {
    const zq::Vec3& a = s.p[0];
    const zq::Vec3& b = s.p[1];
    const zq::Vec3 d = zq::subVec(b, a);
    const float L = zq::normVec(d);
    // Without this branch a segment of no length would lead to a division by zero below.
    if (double(L) < double(zq::kTiny)) {
        const zq::Vec3 m = zq::scaleVec(zq::addVec(a, b), 0.5);
        return distance(p, m);
    }
    const zq::Vec3 ap = zq::subVec(p, a);
    const float dot = d.x * ap.x + d.y * ap.y + d.z * ap.z;
    // r is the distance from a along the segment. For a (0, 0, 0), b (4, 0, 0) and p (1, 3, 0),
    // dot is 4, L is 4 and r is 1, so the foot is (1, 0, 0) and the distance 3.
    const double r = double(dot) / L;
    if (r < 0) return distance(p, a);
    if (r > L) return distance(p, b);
    auto foot = [&](float di, float ai) { return float(double(float(di * r)) / L) + ai; };
    zq::Vec3 f;
    f.x = foot(d.x, a.x);
    f.y = foot(d.y, a.y);
    f.z = foot(d.z, a.z);
    return distance(p, f);
}

zq::Mem1<zq::Line3> boneSegments(const zq::Mem1<Bone*>& bones, const zq::Mat& m) {
    zq::Mem1<zq::Line3> out(bones.count());
    for (int i = 0; i < bones.count(); ++i) {
        const Bone& b = *bones.data[i];
        const zq::Vec3 head = b.headTail(false);
        const zq::Vec3 tail = zq::addVec(head, b.vec);
        out.data[i].p[0] = zq::Mat::mulVec(m, head);
        out.data[i].p[1] = zq::Mat::mulVec(m, tail);
    }
    return out;
}

zq::Mem1<int> boneLayerFlags(const zq::Mem1<Bone*>& bones, int layer) {
    zq::Mem1<int> out(bones.count());
    for (int i = 0; i < bones.count(); ++i) {
        const zq::Mem1<int>& refs = bones.data[i]->refs;
        int flag = refs.count() == 0 ? 1 : 0;
        for (int k = 0; k < refs.count() && !flag; ++k) flag = refs.data[k] == layer;
        out.data[i] = flag;
    }
    return out;
}

bool isOppositeSide(const std::string& a, const std::string& b) {
    if (a.size() < 2 || b.size() < 2) return false;
    const char x = a.back(), y = b.back();
    return (x == 'L' && y == 'R') || (x == 'R' && y == 'L');
}

SkinWeight computeSkinWeight(const zq::Vec3& p, const zq::Mem1<Bone*>& bones, const zq::Mem1<zq::Line3>& segments,
                             const zq::Mem1<int>& flags) {
    const int n = bones.count();
    SkinWeight w;
    double d1 = double(1e20f);
    for (int j = 1; j < n; ++j) {
        if (flags.data[j] != 1) continue;
        const double d = pointSegmentDistance3D(p, segments.data[j]);
        if (d < d1) {
            d1 = d;
            w.first = j;
        }
    }
    if (w.first < 0) return w;
    const double D = 2 * d1;
    double limit = D;
    const std::string& firstName = bones.data[w.first]->name;
    for (int j = 1; j < n; ++j) {
        if (j == w.first || isOppositeSide(firstName, bones.data[j]->name) || flags.data[j] == 0) continue;
        const double d = pointSegmentDistance3D(p, segments.data[j]);
        // limit shrinks with each hit, so the nearest candidate is the last to set weight. With d1
        // = 1 and d = 1.5, D is 2, q is 0.25 and weight is about 0.866.
        if (d < limit) {
            limit = d;
            w.second = j;
            const float q = float((D - d) / (D + double(zq::kTiny)));
            w.weight = float(std::sqrt(1.0 - double(q)));
        }
    }
    return w;
}
