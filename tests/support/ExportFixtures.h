// ExportFixtures.h - documents and file readers for the export tests.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "document/Stage.h"
#include "document/Unit.h"

namespace support {

// Adds the bones of the editor's "human" template to a reset skeleton, sized
// for a layer layerHeight voxels high (a 48-high layer gives the root vector
// (0, -14, 0), Spine1 at (0, 2, 0) + (0, 4, 0), the upper legs at (+-3, 2, 0)
// below the root's tail...). Preorder: center, Spine1, Spine2, Neck, Head,
// Shoulder_L, UpperArm_L, LowerArm_L, Hand_L, Shoulder_R, ..., Foot_R.
void addHumanSkeleton(Skeleton& skeleton, int layerHeight);

// Fills the grid box lo..hi (inclusive, grid coordinates) with a colour.
void fillBox(Model& m, const int lo[3], const int hi[3], int colour);

// A figure for the human skeleton: layer 0 "body" (48 high: torso, head,
// arms and legs along the bones), layer 1 "hidden" (hidden), layer 2
// "armour" (10 x 6 x 10, turned, moved and scaled by its own transform,
// lying inside the body's box). The skeleton is the human template with
// three bones renamed: Head to `Head "top" <a&b>`, Neck to "neck 'x'" and
// Hand_R to "Hand L"; UpperArm_L acts on layer 2 only. Every layer is
// meshed and the merged model is current.
std::shared_ptr<Unit> makeFigureUnit();

// A unit of one layer of the given size holding one voxel of colour (r, g, b)
// at grid position at; meshed and merged.
std::shared_ptr<Unit> makeVoxelUnit(const int size[3], const int at[3], unsigned char r, unsigned char g,
                                    unsigned char b);

// Meshes every layer of the unit and rebuilds its merged model.
void meshUnit(Unit& unit);

// An ASCII PLY file as the exporters write it.
struct PlyFile {
    bool ok = false;
    int vertexCount = -1, faceCount = -1;
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<int, 6>> faces;  // three indices, then red, green, blue
    std::vector<std::string> header;        // the lines up to end_header
};
PlyFile readPly(const std::string& path);

// The content of the first element whose opening tag starts with `opening`
// (tag and the start of its attributes, as in `float_array id="x"`); empty
// when there is none.
std::string elementText(const std::string& xml, const std::string& opening);
// Every whitespace-separated number of a text.
std::vector<double> numbers(const std::string& text);
// How often a text occurs.
int occurrences(const std::string& text, const std::string& part);

}  // namespace support
