// FaceRegion.h - 2-D machinery of the face extrude: connected-component
// labelling of a byte mask (4-neighbourhood), the bounding box of each label
// and the outer contour of each label traced along cell edges.
//
// Images are zq::Mem2, x (column) fastest; labels are -1 for background and
// 0, 1, 2 ... for components numbered in scan order. Contour points lie on
// cell corners (cell centres at integers, corners at half-integers) and run
// clockwise on screen (rows growing downwards), one point per unit edge.
#pragma once

#include "zq/Mem.h"
#include "zq/Vec.h"

void labelConnected2D(zq::Mem2<int>& labels, const zq::Mem2<unsigned char>& mask);
zq::Mem1<zq::Rect2> maskToRects(const zq::Mem2<int>& labels);
zq::Mem1<zq::Mem1<zq::Vec2>> maskToContours(const zq::Mem2<int>& labels);
