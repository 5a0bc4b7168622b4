// PickDraw.h - colour-id pick passes.
//
// Pickable things are drawn flat in a colour that encodes their identifier n
// as the bytes (n mod 256, n / 256 mod 256, n / 65536 mod 256); targets are
// cleared to white, so 0xFFFFFF reads back as nothing. The voxel pass draws
// the current layer's faces in the per-voxel identifiers the mesher stores,
// the unit's other visible layers in white (they only hide what lies behind);
// the layout pass draws every layout's unit in the identifier of its position
// in the layout list. Drawn with lighting and blending off, the state outside
// the other drawing functions; callers' targets have no multisampling.
#pragma once

#include <memory>

#include "app/ViewPose.h"
#include "document/Stage.h"
#include "zq/Pose.h"
#include "zq/Transform.h"
#include "zq/Vec.h"

class VertexData;

// The colour of identifier n (low 24 bits; integer division on the signed value).
zq::Col3 pickColor(int id);
// The identifier of a read-back pixel; -1 for white (nothing).
int pickIdFromColor(const unsigned char rgb[3]);

void drawModelFill(const std::shared_ptr<VertexData>& mesh, bool idColours);
// Voxel-id pass: visible layers, the current one in pick colours, others white.
void drawUnitModels(const zq::Pose& view, const Unit& unit);
int drawPickModel(const std::shared_ptr<VertexData>& mesh, int id);
// Every layer of the unit, hidden ones too, in the colour of id.
int drawPickUnit(const ViewPose& view, const Unit& unit, const zq::Transform& t, int id);
// Layout n in the colour of firstId + n; returns firstId + layout count.
int drawStagePick(const ViewPose& view, const Stage& stage, int firstId);
