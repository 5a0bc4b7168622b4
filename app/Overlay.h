// Overlay.h - guide graphics drawn over or into the 3-D view: the voxel
// cursor (block outline, highlighted face, line of blocks), region and prism
// outlines, the camera's pivot marker, the stage's ground grid, the light
// direction arrow, and the orientation cube of the side window that is also
// the View tool's button.
//
// The 3-D overlays load their own model-view matrix, view pose times the
// layer's voxel matrix (Model::getMat: voxel i spans i - 0.5 .. i + 0.5), and
// restore the enables and the matrix; colours, line widths, blend function,
// stipple pattern and light 0 stay as they set them. Depth writes end on (the
// ground grid restores the mask), so the next depth clear works. The pivot
// marker draws in the caller's 2-D pixel projection (begin2D) and saves
// nothing; the orientation cube leaves its projection loaded.
//
// A cursor cell c of block size n is centred at c * n + (n - 1) / 2 voxels; a
// region is six ints: first voxel x, y, z, then the size along x, y, z.
#pragma once

#include "app/ViewPose.h"
#include "zq/Mat.h"
#include "zq/Mem.h"
#include "zq/Quat.h"
#include "zq/Vec.h"

// The orientation cube; state 0 plain, 1 hovered, 2 View tool current (other
// values keep the last colour). Returns 2 clicked, 1 hovered, 0 otherwise.
int drawViewAxisWidget(const ViewPose& view, int state);

void drawCursorCube(const ViewPose& view, const zq::Mat& model, const zq::Vec3& cell, zq::Col3 colour, int n);
void drawCursorLine(const ViewPose& view, const zq::Mat& model, const zq::Mem1<zq::Vec3>& cells, zq::Col3 colour,
                    int n);
// Highlights the faces of the cell turned toward both the viewer and q.
void drawVoxelFaceHighlight(const ViewPose& view, const zq::Mat& model, const zq::Vec3& cell, const zq::Vec3& q,
                            zq::Col3 colour, int n);
void drawRegionBox(const ViewPose& view, const zq::Mat& model, const int region[6], zq::Col3 colour, bool stippled);
void drawPrismOutline(const ViewPose& view, const zq::Mat& model, const zq::Mem1<zq::Vec3>& polygon,
                      const zq::Vec3& extrusion, zq::Col3 colour);
// In the 2-D pixel projection of the 3-D view.
void drawPivotMarker(const ViewPose& view);
// The y = 0 plane; depthQuad also writes the plane into the depth buffer.
void drawGroundGrid(const ViewPose& view, bool depthQuad);
void drawLightArrow(const zq::Quat& rotation, zq::Col3 colour);

// The value of the colour shifted by one half in HSV.
zq::Col3 contrastColor(zq::Col3 c);
void drawIntBox(const int region[6], double margin, bool filled);
// m . d, the camera-space normal against the viewing direction: <= 0 faces the viewer.
float isFaceTowardView(bool perspective, const zq::Mat& modelView, const zq::Vec3& p, const zq::Vec3& n);
