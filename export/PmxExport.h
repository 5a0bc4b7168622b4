// PmxExport.h - one unit as a PMX 2.0 model (little-endian binary) with its
// texture atlas.
//
// The visible layers form one mesh of unshared vertices, three per triangle:
// each layer's triangles are placed by the layer's own transform in the unit
// and then taken to export space, p -> (s x, s (y - minY), -s z) for the
// voxel size s and the bottom minY of the unit's box, so the model stands on
// y = 0 with its z axis mirrored (the corners' order is reversed to keep the
// faces outward). Bones go to export space the same way, so mesh and
// skeleton share one frame. One texture (the triangle atlas, written first,
// beside the model: TriangleAtlas.h), one material "material", no morphs,
// rigid bodies or joints.
//
// Bones: the prepared skeleton (PmxSkeleton.h) in its preorder, then one IK
// bone per bone below the root that has IK entries, its links being the bone's
// ancestors (at most one per entry). A vertex bound to one bone is BDEF1 (the
// root when it has none), one bound to two is SDEF with its projection on the
// dominant bone's line as C, R0 and R1. Display frames "Root" (bone 0), "表情"
// (empty), "IK" (the IK bones) and "ボーン" (every other bone). Bone names,
// the IK bones' included, are made unique over the whole list as the COLLADA
// joints' are (UniqueNames.h: the first keeps its name), since readers refuse
// a model with two bones of one name; IK targets and links are found by the
// bone itself, not by its name.
//
// Texts are UTF-16LE fields (a byte count, then the code units) of any
// length; names are UTF-8 in the program. Bone indices take one byte while
// the bones, IK bones included, number 128 or fewer, else two (or four past
// 32,768), as the header's bone index size says.
#pragma once

#include <string>
#include <string_view>

#include "export/ExportFormat.h"

class Unit;

// False when the voxel size is not above zero or the unit out of bounds
// (WriteError::Unstorable), or, with why, when the atlas or the model could
// not be written completely (the model's "file open wb [<path>]" or "file
// error wb [<path>]" line is printed). Model and atlas replace older files
// together or not at all.
zq::WriteResult exportPmx(const char* path, const Unit& unit, double size);

// "pmx": units whose skeleton has bones, sizes in millimetres.
extern const ExportFormat kExportPmx;

// Appends one text field: the int32 byte count, then the UTF-16LE code units.
void pmxWriteText(std::string& out, std::string_view utf8);
