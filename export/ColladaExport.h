// ColladaExport.h - one unit as a COLLADA 1.4.1 document with its texture
// atlas, and, when its skeleton has bones besides the root, a skin
// controller and an armature.
//
// Export space: a point p of the unit goes to size * (p - (0, minY, 0)),
// minY being the bottom of the unit's box over all its layers, so the unit
// stands on y = 0 with Y up, one unit being one metre. Each visible layer's
// mesh is placed by the layer's own transform in the unit and then taken to
// export space, exactly as the stage export places it (the layer's
// translation is scaled with everything else); the bones go to export space
// alone, so mesh and skeleton share one frame. Corners of one layer are
// welded in voxel units; layers never share vertices.
//
// Skin: bone i of the preorder list (the root 0 never skins) is joint i - 1,
// node "armature_bone%03d"; every vertex has one or two weights or, when no
// bone acts on its layer, none (vcount 0). Joint names are the bone names
// made into unique XML names (ColladaLibrary.h). The armature node stands at
// the root's tail, so every joint's rest position is the inverse of its bind
// pose.
//
// The atlas PNG is written first, beside the document (TriangleAtlas.h). A
// PNG that cannot be written prints "file error wb [<png path>]" and ends the
// export; a document that cannot be written prints "file error w [<path>]".
// Document and atlas replace older files together or not at all: after any
// failure both old files are as they were and no new file is left.
#pragma once

#include "export/ExportFormat.h"

class Unit;

// False when the voxel size is not above zero or the unit out of bounds
// (WriteError::Unstorable), or, with why, when a file could not be written.
zq::WriteResult exportCollada(const char* path, const Unit& unit, double size);

// "dae": units only, sizes in metres.
extern const ExportFormat kExportDae;
