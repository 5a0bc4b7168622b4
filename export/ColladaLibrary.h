// ColladaLibrary.h - parts of a COLLADA 1.4.1 document built in a zq::XML tree.
//
// writeColladaEffects adds "library_effects": one phong effect,
// "Material-effect", whose diffuse colour samples the image "texture" (the
// triangle atlas) through the texture coordinate set "model-mesh-map-0".
//
// writeColladaGeometry adds "library_geometries": the mesh "model-mesh" with
// positions, normals, one atlas coordinate pair per triangle and one
// triangle list whose "p" holds, per corner, the position index, the normal
// index and the triangle number.
//
// writeColladaJoint adds the "JOINT" node of a bone, its children's nodes
// nested inside, numbered "armature_bone%03d" in preorder from the given
// number, and returns how many nodes it wrote. A node's matrix is the
// translation from its parent's head to its own head, times the scale; an
// "extra" block in the "blender" profile carries the connection, layer, roll
// and tip of the bone.
//
// Each writer closes every element it opens: the document's current element
// is the same on return as on entry.
#pragma once

#include <string>
#include <vector>

#include "zq/Mem.h"
#include "zq/XML.h"

class Bone;

void writeColladaEffects(zq::XML& doc);

// positions and normals in document space; colours is one entry per
// triangle (only its length, the triangle count, is read); indices holds
// three integers per corner.
void writeColladaGeometry(zq::XML& doc, const zq::Mem1<zq::Vec3>& positions, const zq::Mem1<zq::Vec3>& normals,
                          const zq::Mem1<zq::Col3>& colours, const zq::Mem1<int>& indices);

// names[k] is the name (and sid) of joint node k, made by colladaJointNames.
int writeColladaJoint(zq::XML& doc, const Bone& bone, const zq::Vec3& parentVector, double scale, int node,
                      const std::vector<std::string>& names);

// The joint name of every bone after the root, in preorder (bones[0] is the
// root): each name turned into an XML NCName (characters outside the name
// alphabet become '_', a name that cannot start one gets a leading '_', an
// empty one becomes "bone") and made unique with "_2", "_3", ... in order.
std::vector<std::string> colladaJointNames(const zq::Mem1<Bone*>& bones);
