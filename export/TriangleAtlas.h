// TriangleAtlas.h - the PNG texture that carries a unit's voxel colours in
// the COLLADA (and PMX) exports.
//
// Every exported triangle t owns a 2 x 2 block of texels in an image 1024
// texels wide: top-left texel x0 = 2t mod 1024, y0 = 2 floor(t / 512), so 512
// blocks fill each pair of rows and the pairs follow from the top. All
// corners of a triangle address the centre of texel (x0, y0), so each face
// shows one flat colour. Texels that no triangle owns are opaque magenta.
// The height is the smallest power of two above (2n + 1023) / 512 for n
// colour entries (2 for none, 4 for 1 to 512, 8 for 513 to 1,536, ...).
//
// The PNG goes beside the mesh file: the mesh file's folder, the stem of its
// name (up to the name's last ".") and a suffix of the format, "_texture.png"
// for COLLADA and "_pmx_texture.png" for PMX, so that the two exports of one
// name never overwrite each other's atlas; the mesh file refers to it by that
// bare file name ("C:\work\robot.dae" gives "robot_texture.png").
#pragma once

#include <optional>
#include <string>

#include "zq/Mem.h"
#include "zq/FileReplacement.h"

// The atlas height for n colour entries.
int atlasHeight(int n);

// The 1024 x atlasHeight(n) image for the n entries of colours, triangle t
// taking the colour of entry t * step (alpha 255).
zq::Mem2<zq::Col4> buildTriangleAtlas(const zq::Mem1<zq::Col3>& colours, int step);

struct AtlasPaths {
    std::string png;        // where the PNG is written
    std::string reference;  // its file name, as the mesh file names it
};
// The atlas suffixes of the two formats.
inline constexpr const char* kColladaAtlasSuffix = "_texture.png";
inline constexpr const char* kPmxAtlasSuffix = "_pmx_texture.png";
AtlasPaths atlasPaths(const std::string& exportPath, const char* suffix);

// Writes the image as an 8-bit RGBA PNG into out, synced but not yet in
// place: the exporter commits it together with its mesh file
// (zq::FileReplacement::commitAll), so that a failure of either leaves both older
// files as they were. False, with why, after printing "file error wb
// [<pngPath>]", when the file could not be written completely.
zq::WriteResult writeTriangleAtlas(zq::FileReplacement& out, const std::string& pngPath, const zq::Mem2<zq::Col4>& image);

// The texture coordinates of triangle t in an atlas of height H: the centre
// of its block's top-left texel, v growing upward from the bottom row
// (COLLADA) or downward from the top row (PMX).
struct AtlasUv {
    float u, v;
};
AtlasUv atlasUv(int t, int height, bool upward);
