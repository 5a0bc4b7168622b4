// MeshWriter.h - the two plain mesh files of the export.
//
// writePly: ASCII PLY of indexed triangles with one RGB colour per face. The
// twelve header lines ("ply", "format ascii 1.0", "element vertex N", the
// float x/y/z properties, "element face F", "property list uchar int
// vertex_indices", the uchar red/green/blue properties, "end_header"), then
// one "%lf %lf %lf" line per vertex (fixed notation, six decimals, never an
// exponent) and one "3 i j k r g b" line per face.
//
// writeStl: binary STL, little-endian: 80 zero bytes, the triangle count as
// a 32-bit unsigned value, then per triangle its facet normal, corners A, B
// and C as 32-bit floats and two zero bytes: 84 + 50 n bytes in all. The
// normal is that of the corners' winding (zero for a degenerate triangle).
//
// Both print "file open <mode> [<path>]" or "file error <mode> [<path>]"
// (modes "w" and "wb") and return true only when the file was opened and
// every byte reached it; on any failure, which they name with its reason, an
// older file of that name stays as it was (zq/File.h). Lists that do not fit
// together (an index count not a multiple of 3, an index outside the vertex
// list, fewer colours than faces) and corners that are not finite are refused
// as WriteError::Unstorable before any file is opened.
#pragma once

#include "zq/Mem.h"
#include "zq/WriteResult.h"

zq::WriteResult writePly(const char* path, const zq::Mem1<zq::Vec3>& vertices, const zq::Mem1<int>& indices,
                         const zq::Mem1<zq::Col3>& colours);
zq::WriteResult writeStl(const char* path, const zq::Mem1<zq::Mesh3>& triangles);
