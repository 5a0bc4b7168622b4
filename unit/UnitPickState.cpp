/*
 * Finds which voxel cell lies under the cursor by reading back depth. renderPickBuffers draws the
 * current layer's box and the drawn layers into two depth buffers and remembers the view and
 * layers used. pickAtCursor then turns a pixel's depth into a point in the current layer's voxel
 * space and fills hover with the hit cell, the empty cell before it, a normal and a colour.
 * takePress copies hover to press, and strokeCells and lineCells span the cells between the two.
 * Picking relies on the view and layers stored with the buffers, so these must be rendered first
 * and again after a change.
 */
#include "unit/UnitPickState.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "app/CoreView.h"
#include "app/EditState.h"
#include "app/SceneDraw.h"
#include "zq/Mat.h"

namespace {

// Used both to draw the depth buffers and to convert their values back; the two uses must agree or
// the depths come out wrong.
constexpr double kNear = 1, kFar = 10000;

double dist2(const zq::Vec3& a, const zq::Vec3& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

zq::Vec3 midpoint(const zq::Vec3& a, const zq::Vec3& b) {
    return zq::Vec3((double(a.x) + b.x) * 0.5, (double(a.y) + b.y) * 0.5, (double(a.z) + b.z) * 0.5);
}

// The linear part of a 4 x 4 matrix applied to v.
zq::Vec3 mulLinear(const zq::Mat& m, const zq::Vec3& v) {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = double(m(i, 0)) * v.x + double(m(i, 1)) * v.y + double(m(i, 2)) * v.z;
    return zq::Vec3(r[0], r[1], r[2]);
}

// One cell near the picked point, in the current layer's voxel coordinates. Up to 5 x 5 x 5 = 125
// of them are gathered per pick.
struct Candidate {
    zq::Vec3 cell;
    bool solid;
    int colour;  // the voxel's full palette index, -1 when empty
};

// Which surface lies under the cursor pixel, 0 none, 1 a voxel (the nearest
// of the pixel and four around it two pixels away), 2 the far walls of the
// current layer's box, with its linear depth.
int surfaceUnderCursor(const PickDepths& depths, const float cursor[2], double* depth) {
    const int u = roundHalfAway(cursor[0]), v = roundHalfAway(cursor[1]);
    if (u < 0 || v < 0 || u >= depths.width || v >= depths.height) return 0;
    const double dWall = depths.wall(u, v);
    double dVox = depths.voxel(u, v);
    // The neighbours can only bring the depth nearer, and only if the pixel itself shows a voxel:
    // 50 with a neighbour at 48 gives 48. A neighbour outside the buffer reads as 0 and is passed
    // over.
    if (dVox > 0) {
        const int offsets[4][2] = {{-2, 0}, {0, -2}, {2, 0}, {0, 2}};
        for (const auto& o : offsets) {
            const double s = depths.voxel(u + o[0], v + o[1]);
            if (s > 0 && s < dVox) dVox = s;
        }
    }
    // On equal depths the voxel wins, so a voxel lying against a wall is picked and not the wall.
    if (dVox > 0 && (dWall == 0 || dVox <= dWall)) {
        *depth = dVox;
        return 1;
    }
    if (dWall > 0 && (dVox == 0 || dVox >= dWall)) {
        *depth = dWall;
        return 2;
    }
    return 0;
}

// The cells of the current layer within two cells of point on each axis,
// each with whether a drawn layer holds a voxel there (the first that does
// gives its colour); the count.
int gatherCandidates(const Model& current, const zq::Mem1<std::shared_ptr<Model>>& layers, const zq::Pose& viewPose,
                     const zq::Mat& M, const zq::Vec3& point, Candidate cands[125]) {
    // Each drawn layer's voxel space seen from the current layer's.
    zq::Mem1<zq::Mat> toLayer(layers.count());
    // Maps a cell of the current layer to view space by M and from there into layer l. A null
    // layer keeps an empty matrix and is skipped in the loop below.
    for (int l = 0; l < layers.count(); ++l)
        if (layers.data[l])
            toLayer.data[l] = zq::mulMat(zq::invMat(zq::mulPoseMat(viewPose, layers.data[l]->getMat())), M);
    int n = 0;
    const int base[3] = {int(point.x), int(point.y), int(point.z)};
    for (int dz = -2; dz <= 2; ++dz)
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const zq::Vec3 c(base[0] + dx, base[1] + dy, base[2] + dz);
                // Cells outside the layer are left out, so a point near a corner yields fewer than
                // 125, and one far outside yields none.
                if (!current.isInside(c.x, c.y, c.z)) continue;
                Candidate& k = cands[n++];
                k = {c, false, -1};
                for (int l = 0; l < layers.count(); ++l) {
                    const Model* m = layers.data[l].get();
                    if (!m || toLayer.data[l].count() == 0) continue;
                    const zq::Vec3 q = zq::Mat::mulVec(toLayer.data[l], c);
                    // Whole coordinates are cell centres, so rounding finds the cell that holds
                    // the point even when the other layer is turned or shifted.
                    const int qx = roundHalfAway(q.x), qy = roundHalfAway(q.y), qz = roundHalfAway(q.z);
                    if (!m->isInside(qx, qy, qz)) continue;
                    const int i = m->index(qx, qy, qz);
                    if (m->state.data[i] < 0) continue;
                    k.solid = true;
                    k.colour = m->color.data[i];
                    // The first layer in the list with a voxel here decides the colour; later ones
                    // are not looked at.
                    break;
                }
            }
    return n;
}

// The hit cell: the candidate nearest to the point just in front of the
// surface, only solid ones over a voxel; front itself when none counts.
zq::Vec3 nearestHitCell(const Candidate* cands, int n, bool onVoxel, const zq::Vec3& front) {
    // Larger than any distance met here, so the first cell that counts is taken; on a tie the
    // earlier one stays.
    double best = 1e20;
    zq::Vec3 hit = front;
    for (int i = 0; i < n; ++i) {
        if (onVoxel && !cands[i].solid) continue;
        const double d = std::sqrt(dist2(cands[i].cell, front));
        if (d < best) {
            best = d;
            hit = cands[i].cell;
        }
    }
    return hit;
}

// The empty cell: nearest to the hit face (halfway between point and the hit
// cell) within 1.3; over a voxel only empty cells on the eye's side of the
// hit cell count (direction: from the eye into the scene). The hit cell
// when none does.
zq::Vec3 emptyCellInFront(const Candidate* cands, int n, bool onVoxel, const zq::Vec3& hit, const zq::Vec3& direction,
                          const zq::Vec3& point) {
    // With hit cell (4,4,4) and point (4,4,4.5) the target is (4,4,4.25). Cell (4,4,5) is 0.75
    // away and is taken, while (4,4,6) at 1.75 is beyond the limit.
    const zq::Vec3 target = midpoint(point, hit);
    double best = 1.3;
    zq::Vec3 empty = hit;
    for (int i = 0; i < n; ++i) {
        const zq::Vec3& c = cands[i].cell;
        if (onVoxel) {
            if (cands[i].solid) continue;
            const zq::Vec3 off = zq::subVec(c, hit);
            // Drops cells beside or behind the hit cell. Looking along (0,0,-1), the cell one up
            // in z gives -1 and stays, a sideways one gives 0 and goes.
            if (double(off.x) * direction.x + double(off.y) * direction.y + double(off.z) * direction.z > -0.1) continue;
        }
        const double d = std::sqrt(dist2(c, target));
        if (d < best) {
            best = d;
            empty = c;
        }
    }
    return empty;
}

// The colour of the solid candidate nearest to point, by full palette
// index: only 0..127 count; -1 when none.
int colourNear(const Candidate* cands, int n, const zq::Vec3& point) {
    double best = 1e20;
    int colour = -1;
    for (int i = 0; i < n; ++i) {
        if (cands[i].colour < 0 || cands[i].colour > 127) continue;
        const double d = std::sqrt(dist2(cands[i].cell, point));
        if (d < best) {
            best = d;
            colour = cands[i].colour;
        }
    }
    return colour;
}

const Model& currentLayerModel() { return *currentUnit().currentLayer(); }

}  // namespace

// Undoes the projection's depth mapping. In perspective with 1 and 10000, d = 0.5 gives 10000 /
// 5000.5, about 2, since most depth values lie close to the eye; orthographic depth is linear. The
// bounds are strict, so a cleared pixel (d = 1) lands on zFar and returns 0, meaning nothing
// there.
double linearPickDepth(double d, bool perspective, double zNear, double zFar) {
    double z;
    if (perspective) {
        const double g = zFar - d * (zFar - zNear);
        z = g > 0.001 ? zNear * zFar / g : 0;
    } else {
        z = (2 * d - 1 + (zNear + zFar) / (zFar - zNear)) / (2 / (zFar - zNear));
    }
    return zNear < z && z < zFar ? z : 0;
}

double readPickDepth(zq::FrameBuffer& buffer, int x, int y, bool perspective, double zNear, double zFar) {
    if (buffer.width <= 0 || buffer.height <= 0) return 0;
    if (x < 0 || y < 0 || x >= buffer.width || y >= buffer.height) return 0;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer.fbo);
    // Should the read fail, 1 stands for the far plane and the result is 0.
    float d = 1;
    // OpenGL counts rows from the bottom, the cursor from the top: at height 600, y = 0 reads row
    // 599.
    glReadPixels(x, buffer.height - y - 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return linearPickDepth(d, perspective, zNear, zFar);
}

// (0.2, -0.9, 0.3) becomes (0, -1, 0). A zero vector comes back unchanged, as it has no largest
// axis. The indexed write relies on x, y and z lying one after the other.
zq::Vec3 dominantAxisVector(const zq::Vec3& v) {
    if (v.x == 0 && v.y == 0 && v.z == 0) return v;
    const int a = dominantAxis(v);
    const float c[3] = {v.x, v.y, v.z};
    zq::Vec3 r(0, 0, 0);
    (&r.x)[a] = c[a] < 0 ? -1.0f : 1.0f;
    return r;
}

void UnitPickState::renderPickBuffers(const ViewPose& v, const std::shared_ptr<Model>& current,
                                      const zq::Mem1<std::shared_ptr<Model>>& drawn) {
    idle.begin();
    const zq::CamParam cam = makeViewCamParam(v);
    const int size[2] = {cam.width, cam.height};
    // Both buffers share one size and projection, so a pixel means the same ray in each and their
    // depths can be compared.
    frameDepth.resizeDepthOnly(size);
    voxelDepth.resizeDepthOnly(size);
    view = v;
    layer = current;
    // A fresh list, not an assignment into the old one: an assigned shorter
    // list would leave the layers of the longer one referenced past its end
    // (after a new document, all but one of the old layers).
    layers = zq::Mem1<std::shared_ptr<Model>>(drawn);
    const float noPan[2] = {0, 0};
    frameDepth.bind();
    // glClear obeys the depth mask; with writes left off by earlier drawing, the old depths would
    // remain.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    loadProjection(cam, noPan, 1, kNear, kFar);
    if (layer) drawUnitFrame(view, layer, 7, true);
    frameDepth.unbind();
    voxelDepth.bind();
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    loadProjection(cam, noPan, 1, kNear, kFar);
    drawModels(view, layers, 1);
    voxelDepth.unbind();
    idle.end();
}

void UnitPickState::releaseBuffers() { idle.release(frameDepth, voxelDepth); }

// Also drops the references to the models. With no layer, pickWithDepths only clears hover until
// the buffers are rendered again.
void UnitPickState::letGo() {
    frameDepth.release();
    voxelDepth.release();
    layer.reset();
    layers = {};
}

void UnitPickState::restoreBuffers() {
    if (!idle.takeRestore()) return;
    // Copies: renderPickBuffers stores what it is given into these members.
    const ViewPose v = view;
    const std::shared_ptr<Model> current = layer;
    const zq::Mem1<std::shared_ptr<Model>> drawn = layers;
    renderPickBuffers(v, current, drawn);
}

void UnitPickState::pickAtCursor(const float cursor[2]) {
    PickDepths d;
    d.width = frameDepth.width;
    d.height = frameDepth.height;
    // If either buffer has no size the pick ends with an empty hover.
    if (voxelDepth.width <= 0 || voxelDepth.height <= 0) d.width = d.height = 0;
    const bool persp = view.perspective;
    d.wall = [this, persp](int x, int y) { return readPickDepth(frameDepth, x, y, persp, kNear, kFar); };
    d.voxel = [this, persp](int x, int y) { return readPickDepth(voxelDepth, x, y, persp, kNear, kFar); };
    pickWithDepths(cursor, d);
}

// Makes no OpenGL calls itself; depths arrive through the two functions in PickDepths. Each early
// return leaves in hover what was found so far, starting from a blank pick.
void UnitPickState::pickWithDepths(const float cursor[2], const PickDepths& depths) {
    hover = UnitPick();
    if (depths.width <= 0 || depths.height <= 0 || !layer) return;
    double depth = 0;
    const int kind = surfaceUnderCursor(depths, cursor, &depth);
    // Stored even when nothing is hit, so pickAgainAt knows that this pixel has been done.
    hover.cursor[0] = cursor[0];
    hover.cursor[1] = cursor[1];
    hover.kind = kind;
    if (kind == 0) return;
    hover.valid = 1;

    const int size[2] = {depths.width, depths.height};
    const zq::CamParam cam = makeViewCamParam(view, size);
    const bool persp = cam.type == 0;
    // Reverses the camera projection. With cx 400, fx 800 and the cursor at 600, xn is 0.25; at
    // depth 100 the point lies at x = 25 in perspective, while an orthographic view uses 0.25 as
    // it is.
    const double xn = (double(cursor[0]) - cam.cx) / cam.fx, yn = (double(cursor[1]) - cam.cy) / cam.fy;
    const double s = persp ? depth : 1;
    hover.viewPoint = zq::Vec3(xn * s, yn * s, depth);
    const zq::Pose vp = viewPoseOf(view);
    const zq::Mat M = zq::mulPoseMat(vp, layer->getMat());
    const zq::Mat invM = zq::invMat(M);
    if (invM.count() == 0) return;
    hover.point = zq::Mat::mulVec(invM, hover.viewPoint);

    Candidate cands[125];
    const int n = gatherCandidates(*layer, layers, vp, M, hover.point, cands);
    if (n == 0) return;
    const bool onVoxel = kind == 1;
    // The point just in front of the surface, in the current layer's voxel space.
    const double ds = persp ? depth - 0.1 : 1;
    // Steps 0.1 towards the eye along the cursor's ray, so the nearest cell is judged from the
    // visible side of the surface.
    const zq::Vec3 front = zq::Mat::mulVec(invM, zq::Vec3(xn * ds, yn * ds, depth - 0.1));
    hover.hitCell = nearestHitCell(cands, n, onVoxel, front);
    const zq::Vec3 towardsFar = zq::unitVec(mulLinear(invM, hover.viewPoint));
    hover.emptyCell = emptyCellInFront(cands, n, onVoxel, hover.hitCell, towardsFar, hover.point);
    // Point (4,4,4.5), empty cell (4,4,5) and hit cell (4,4,4) give (0,0,0.75), hence the normal
    // (0,0,1).
    hover.normal = dominantAxisVector(zq::subVec(midpoint(hover.point, hover.emptyCell), hover.hitCell));
    if (onVoxel) hover.colour = colourNear(cands, n, hover.point);
}

void UnitPickState::pickAgainAt(const float cursor[2]) {
    // An unmoved cursor costs no new depth reads.
    if (!hoverFollowsPointer || (hover.cursor[0] == cursor[0] && hover.cursor[1] == cursor[1])) return;
    pickAtCursor(cursor);
}

bool UnitPickState::takePress(int button) {
    if (button != GLFW_MOUSE_BUTTON_LEFT && button != GLFW_MOUSE_BUTTON_RIGHT) return false;
    // A copy, so the press keeps its cells while hover moves on. Other buttons leave the earlier
    // press in place.
    press = hover;
    return true;
}

void UnitPickState::clearPress() { press = UnitPick(); }

double UnitPickState::pressDistance() const {
    if (!hover.valid || !press.valid) return -1;
    return std::sqrt(dist2(hover.viewPoint, press.viewPoint));
}

bool UnitPickState::hoverPoint(zq::Vec3* point) const {
    if (!hover.valid) return false;
    *point = hover.viewPoint;
    return true;
}

zq::Vec3 UnitPickState::cellAt(int which, bool hitSide, int brush) const {
    const UnitPick& p = which == 0 ? hover : press;
    const zq::Vec3 c = hitSide ? p.hitCell : p.emptyCell;
    const Model& m = currentLayerModel();
    const float in[3] = {c.x, c.y, c.z};
    float out[3];
    const int b = std::max(brush, 1);
    // Clamps to the current layer, then divides as integers to get the index of the brush cube: in
    // a size of 40 with brush 4, cell 13 gives 3, and 50 is clamped to 39 and gives 9.
    for (int a = 0; a < 3; ++a) out[a] = float(std::clamp(roundHalfAway(in[a]), 0, m.size[a] - 1) / b);
    return zq::Vec3(out[0], out[1], out[2]);
}

zq::Vec3 UnitPickState::nearCells(const zq::Vec3& previous, const zq::Vec3& p) {
    const float in[3] = {p.x, p.y, p.z};
    float opts[3][2];
    int count[3];
    for (int a = 0; a < 3; ++a) {
        const double t = std::trunc(in[a]);
        // Exactly halfway between two cells both are tried, and the one closer to the previous
        // cell wins. From (1,0,0), p = (2,0.5,0) gives (2,0,0) and not (2,1,0).
        if (std::fabs(in[a] - t - 0.5) <= 1e-20) {
            opts[a][0] = float(t);
            opts[a][1] = float(t + 1);
            count[a] = 2;
        } else {
            opts[a][0] = float(roundHalfAway(in[a]));
            count[a] = 1;
        }
    }
    zq::Vec3 bestCell(opts[0][0], opts[1][0], opts[2][0]);
    double best = dist2(bestCell, previous);
    for (int i = 0; i < count[0]; ++i)
        for (int j = 0; j < count[1]; ++j)
            for (int k = 0; k < count[2]; ++k) {
                const zq::Vec3 c(opts[0][i], opts[1][j], opts[2][k]);
                const double d = dist2(c, previous);
                if (d < best) {
                    best = d;
                    bestCell = c;
                }
            }
    return bestCell;
}

zq::Mem1<zq::Vec3> UnitPickState::strokeCells(bool hitSide, int brush) const {
    zq::Mem1<zq::Vec3> cells;
    if (!hover.valid || !press.valid) return cells;
    const zq::Vec3 a = cellAt(1, hitSide, brush), b = cellAt(0, hitSide, brush);
    const zq::Vec3 delta = zq::subVec(b, a);
    const float dc[3] = {delta.x, delta.y, delta.z};
    // One step per cell along the longest axis, so the line has no gaps. From (0,0,0) to (4,2,0)
    // it visits (1,0,0), (2,1,0) and (3,1,0) before the end cell.
    const double n = std::fabs(dc[dominantAxis(delta)]);
    cells.append(&a, 1);
    if (n > 0) {
        for (int k = 1; k < n; ++k) {
            const zq::Vec3 p(a.x + double(delta.x) * k / n, a.y + double(delta.y) * k / n,
                             a.z + double(delta.z) * k / n);
            const zq::Vec3 c = nearCells(*cells.back(), p);
            cells.append(&c, 1);
        }
        if (!zq::cmpVec(b, *cells.back(), 1e-6)) cells.append(&b, 1);
    }
    return cells;
}

IntBox UnitPickState::lineCells(bool hitSide, int brush) const {
    const zq::Mem1<zq::Vec3> cells = strokeCells(hitSide, brush);
    IntBox box = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < cells.count(); ++i) {
        const float c[3] = {cells.data[i].x, cells.data[i].y, cells.data[i].z};
        IntBox cube;
        for (int a = 0; a < 3; ++a) {
            cube[a] = roundHalfAway(double(c[a]) * brush);
            // Turns a brush cube index into voxels as start and size: index 3 with brush 4 starts
            // at 12, ends at 15 and has size 4. At a layer edge that is no multiple of the brush,
            // the cube reaches past the layer.
            cube[3 + a] = roundHalfAway((double(c[a]) + 1) * brush - 1) - cube[a] + 1;
        }
        box = boxUnion(box, cube);
    }
    // This is the box around the whole line, not the line itself; without a valid press and hover
    // it has size 0.
    return box;
}
