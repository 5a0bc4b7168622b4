// Gizmo.h - the three-axis move gizmo and its picking.
//
// Three arrows from the centre of a selection along +X, +Y and +Z of the
// selection's model space, in the axis colours, with a small grey sphere at
// the centre. Lengths are in units of the gizmo scale s, the model length
// drawn two pixels long at the centre, so the gizmo keeps its size on screen.
// Three selections: a float box (min, max), an integer voxel region (x, y, z,
// w, h, d) and a point. Picking returns the axis whose arrow passes within 8
// pixels of the cursor (strictly nearer wins, the earlier axis on ties); an
// arrow that points straight at the viewer is neither drawn nor pickable.
#pragma once

#include "app/ViewPose.h"
#include "document/Unit.h"
#include "zq/CamParam.h"
#include "zq/Mat.h"
#include "zq/Vec.h"

// Model length drawn two pixels long at c under modelView and cam.
double gizmoScale(const zq::CamParam& cam, const zq::Mat& modelView, const zq::Vec3& c);
// The centre of the middle voxel of a region, where its gizmo stands.
zq::Vec3 regionCentre(const int region[6]);

zq::Line3 gizmoHandleEndsBox(const UnitBox& box, int axis, int sign, double s);
zq::Line3 gizmoHandleEndsRegion(const int region[6], int axis, int sign, double s);
zq::Line3 gizmoHandleEndsPoint(const zq::Vec3& p, int axis, int sign, double s);

int pickGizmoAxisBox(double s, const zq::Mat& modelView, const zq::CamParam& cam, const UnitBox& box,
                     const float cursor[2]);
int pickGizmoAxisRegion(double s, const zq::Mat& modelView, const zq::CamParam& cam, const int region[6],
                        const float cursor[2]);
int pickGizmoAxisPoint(double s, const zq::Mat& modelView, const zq::CamParam& cam, const zq::Vec3& p,
                       const float cursor[2]);

// A solid arrow (cone head 8 s long, radius 3 s; shaft radius s) under the
// current matrices; colour and lighting are the caller's.
void drawArrow(const zq::Vec3& from, const zq::Vec3& to, double s);

// cursor in the 3-D view's pixels; activeAxis the dragged axis or -1 (then
// the axis under the cursor is highlighted).
void drawMoveGizmoBox(const ViewPose& view, const zq::Mat& model, const UnitBox& box, const float cursor[2],
                      int activeAxis);
void drawMoveGizmoRegion(const ViewPose& view, const zq::Mat& model, const int region[6], const float cursor[2],
                         int activeAxis);
void drawMoveGizmoPoint(const ViewPose& view, const zq::Mat& model, const zq::Vec3& p, const float cursor[2],
                        int activeAxis);

void scaleMeshes(zq::Mesh3* out, int count, const zq::Mesh3* in, const double& s);
