// RenderScene.h - the tracer's scene made from the document.
//
// The unit render tool traces the merged model of the unit being edited as
// one mesh with one identity instance; the stage render tool traces every
// unit of the stage once, with one instance per layout that places it. A
// triangle's material is the palette entry of the colour index stored with
// its first vertex: a negative index takes entry 0, and an index past the
// palette's end takes opaque white, the colour the view shows for it.
//
// Filling is always clear, one add per mesh, then one build; the caller holds
// the render lock (no pass may run meanwhile). Nothing here uses GL except
// the mesh upload of Unit::rebuildMerged, which needs the main thread.
#pragma once

#include "document/Stage.h"
#include "document/Unit.h"
#include "document/VertexData.h"
#include "render/BVH.h"
#include "zq/Mat.h"

// The ground height under a unit: half its first layer's height below the
// centre, truncated towards zero (-24 for a 48-high layer, -23 for 47).
int unitGroundHeight(const Unit& unit);

// One material per triangle of the mesh, from the palette (index-checked).
zq::Mem1<zq::Material> renderMaterials(const VertexData& mesh, const zq::Mem1<zq::Material>& palette);

// The world matrix of a layout's unit: the layout's scale, then its rotation,
// then its position with the unit's lowest point lifted onto the layout's
// height, all times the merged model's own placement.
zq::Mat layoutInstanceMatrix(const Layout& layout, const Model& merged);

// The scene of unit mode: the unit's merged model, rebuilt first.
void buildUnitScene(zq::BVH& bvh, Unit& unit);
// The scene of stage mode: every unit whose merged model has triangles, with
// its layouts (also a unit without layouts, which nothing then hits).
void buildStageScene(zq::BVH& bvh, const Stage& stage);
