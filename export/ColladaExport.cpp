/*
 * Exports one unit as a COLLADA document with an atlas image beside it. exportCollada checks its
 * input, gathers the visible layers into one mesh, prepares the atlas, builds the XML tree in
 * memory and only then writes it and commits both files. Mesh, bind poses and joint nodes are all
 * derived from the same minY and size, which keeps them in one frame. They also share one bone
 * list, root first, so bone i is joint i - 1 in the names, the weights, the bind poses and the
 * node ids.
 */
#include "export/ColladaExport.h"

#include <ctime>
#include <string>
#include <vector>

#include "document/Unit.h"
#include "document/ValueBounds.h"
#include "export/ColladaLibrary.h"
#include "export/ExportMesh.h"
#include "export/FiniteExport.h"
#include "export/SkinWeight.h"
#include "export/TriangleAtlas.h"
#include "zq/File.h"
#include "zq/Format.h"
#include "zq/Mesh.h"
#include "zq/Weld.h"

// The null stage writer keeps this format out of stage exports. The quantum goes with the six
// decimals that coordinates are printed with; a change to the number format has to change both.
const ExportFormat kExportDae = {
    "dae", {"save dae", "/model.dae", "*.dae", "dae format", "dae"}, exportCollada, nullptr, kSizeInMetres, false,
    kColladaAtlasSuffix, kSixDecimals, true, true,
};

namespace {

// What the document is made of, gathered from the visible layers.
struct ColladaMesh {
    zq::Mem1<zq::Vec3> positions;  // welded, in export space
    zq::Mem1<zq::Vec3> normals;    // welded
    zq::Mem1<zq::Col3> colours;    // one per triangle
    zq::Mem1<int> indices;         // position, normal, triangle per corner
    std::vector<SkinWeight> skin;  // one per position when there are joints
};

// E: p -> size * (p + (0, -minY, 0)).
zq::Mat exportMatrix(float minY, double size) {
    zq::Mat S = zq::scaleMat(zq::eyeMat(4, 4), size);
    // The homogeneous corner has to be 1 whatever the size, so that E stays an affine map.
    S(3, 3) = 1.0f;
    zq::Pose lift;
    lift.rot = zq::unitQuat(zq::Quat{0.0f, 0.0f, 0.0f, 1.0f});
    lift.pos = zq::Vec3(0.0, -double(minY), 0.0);
    zq::Mat T(4, 4);
    zq::poseToMat(T.data, 4, 4, lift);
    // The lift acts first and the scale second, so minY is in voxel units. With minY = -2 and size
    // 0.5, y = 4 becomes 0.5 * (4 + 2) = 3.
    return zq::mulMat(S, T);
}

// Positions are welded layer by layer, normals once at the end. Until then everything stays in
// corner order, three corners per triangle, so corner c belongs to triangle c / 3 in corners,
// cornerNormals and colours alike.
ColladaMesh gatherMesh(const Unit& unit, const zq::Mat& E, const zq::Mem1<Bone*>& bones) {
    ColladaMesh m;
    zq::Mem1<zq::Vec3> cornerNormals;
    zq::Mem1<int> corners;
    // The segments go through E because the weights are computed against vertices that E has
    // already placed.
    const zq::Mem1<zq::Line3> segments = boneSegments(bones, E);
    const zq::Mem1<bool> mask = unit.visible;
    const zq::Mem1<std::shared_ptr<Model>> layers = unit.visibleLayers(mask);
    for (int u = 0; u < layers.count(); ++u) {
        const Model* layer = layers.data[u].get();
        // A null entry is skipped without renumbering: u keeps its place in the list for
        // boneLayerFlags.
        if (!layer) continue;
        // In the unit's space, in voxel units: normals and welding do not
        // depend on the voxel size.
        const zq::Mem1<zq::Vec3> points = placedCorners(layer->getPoseMat(), layer->mesh->triangles);
        const zq::Mem1<zq::Col4>& colors = layer->mesh->colors;
        const int n = points.count() / 3;
        // extend returns the start of the new elements, so normals and rgb are indexed from 0
        // within this layer.
        zq::Vec3* normals = cornerNormals.extend(3 * n);
        zq::Col3* rgb = m.colours.extend(n);
        for (int t = 0; t < n; ++t) {
            const zq::Mesh3 tri = {{points.data[3 * t], points.data[3 * t + 1], points.data[3 * t + 2]}};
            const zq::Vec3 normal = zq::triangleNormal(tri);
            for (int k = 0; k < 3; ++k) normals[3 * t + k] = normal;
            // The first corner's colour stands for the whole triangle, since the atlas is built
            // from one colour per triangle.
            rgb[t] = cornerColour(colors, 3 * t);
        }
        zq::Mem1<zq::Vec3> unique;
        zq::Mem1<int> map;
        zq::weldVerticesKd(unique, map, points);
        // Has to be read before positions grows below. After a first layer of 8 welded positions,
        // vertex 0 of the second layer gets index 8.
        const int base = m.positions.count();
        int* corner = corners.extend(map.count());
        for (int i = 0; i < map.count(); ++i) corner[i] = map.data[i] + base;
        const zq::Mem1<int> flags = boneLayerFlags(bones, u);
        zq::Vec3* placed = m.positions.extend(unique.count());
        for (int i = 0; i < unique.count(); ++i) {
            placed[i] = zq::Mat::mulVec(E, unique.data[i]);
            // One entry is pushed for every position, so skin stays parallel to positions.
            // writeController depends on it: it emits one vcount per skin entry but announces the
            // number of positions.
            if (bones.count() >= 2) m.skin.push_back(computeSkinWeight(placed[i], bones, segments, flags));
        }
    }
    zq::Mem1<int> normalMap;
    // Normals can be welded over all layers at once, as sharing a normal index joins no geometry.
    zq::weldVertices(m.normals, normalMap, cornerNormals);
    int* out = m.indices.extend(3 * corners.count());
    for (int c = 0; c < corners.count(); ++c) {
        // Corner 7, for example, fills slots 21 to 23, and its last value is 7 / 3 = 2, the
        // triangle whose atlas coordinate it uses.
        out[3 * c] = corners.data[c];
        out[3 * c + 1] = normalMap.data[c];
        out[3 * c + 2] = c / 3;
    }
    return m;
}

// Characters a relative URI may not hold as they are become %XX.
std::string uriEscape(const std::string& name) {
    std::string out;
    // Bytes are taken as unsigned so that one above 127 prints as two hex digits: a UTF-8 "é"
    // becomes "%C3%A9". '%' is not in the plain list and turns into "%25", so existing escapes in
    // a file name are not mistaken for ours.
    for (unsigned char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           std::string("-._~!$&'()*+,;=@").find(char(c)) != std::string::npos;
        if (plain)
            out += char(c);
        else
            zq::appendf(out, "%%%02X", unsigned(c));
    }
    return out;
}

// The 'Z' in the format states UTC, so the time must come from gmtime_r and not from local time.
// With a four-digit year the text is 20 characters, well inside the buffer.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
    return buf;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    // Blanks separate the entries of a Name_array, so no word may hold one; ncName has turned them
    // into '_' by now.
    for (size_t i = 0; i < words.size(); ++i) (out += i ? " " : "") += words[i];
    return out;
}

// Writes joint names, inverse bind matrices and weights as sources, then the index stream that
// ties vertices to them. Each Tag closes its element at the end of its scope, so the inner braces
// decide the XML nesting. Needs at least one bone besides the root.
void writeController(zq::XML& doc, const zq::Mem1<Bone*>& bones, const std::vector<std::string>& names,
                     const ColladaMesh& m, float minY, double size) {
    const int joints = bones.count() - 1;
    zq::XML::Tag library(&doc, "library_controllers");
    zq::XML::Tag controller(&doc, "controller id=\"armature-skin\" name=\"armature\"");
    zq::XML::Tag skin(&doc, "skin source=\"#model-mesh\"");
    // Identity, because the positions were already taken to export space by gatherMesh.
    doc.add("bind_shape_matrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    {
        zq::XML::Tag source(&doc, "source id=\"armature-skin-joints\"");
        doc.add(zq::textf("Name_array id=\"armature-skin-joints-array\" count=\"%d\"", joints).c_str(), joined(names).c_str());
        zq::XML::Tag common(&doc, "technique_common");
        zq::XML::Tag accessor(
            &doc, zq::textf("accessor source=\"#armature-skin-joints-array\" count=\"%d\" stride=\"1\"", joints).c_str());
        doc.add("param name=\"JOINT\" type=\"name\"", nullptr);
    }
    {
        zq::XML::Tag source(&doc, "source id=\"armature-skin-bind_poses\"");
        std::string poses;
        for (int i = 1; i < bones.count(); ++i) {
            const zq::Vec3 head = bones.data[i]->headTail(false);
            // Joints carry no rotation, so the inverse bind matrix is just the negated head in
            // export space. A head at (1, 5, 0) with minY = 2 and size 0.1 lands at (0.1, 0.3, 0)
            // and is written as (-0.1, -0.3, 0).
            const zq::Vec3 h = zq::scaleVec(zq::Vec3(head.x, head.y - minY, head.z), size);
            zq::appendf(poses, i > 1 ? " 1 0 0 %lf 0 1 0 %lf 0 0 1 %lf 0 0 0 1" : "1 0 0 %lf 0 1 0 %lf 0 0 1 %lf 0 0 0 1",
                    -double(h.x), -double(h.y), -double(h.z));
        }
        doc.add(zq::textf("float_array id=\"armature-skin-bind_poses-array\" count=\"%d\"", 16 * joints).c_str(),
                poses.c_str());
        zq::XML::Tag common(&doc, "technique_common");
        zq::XML::Tag accessor(
            &doc,
            zq::textf("accessor source=\"#armature-skin-bind_poses-array\" count=\"%d\" stride=\"16\"", joints).c_str());
        doc.add("param name=\"TRANSFORM\" type=\"float4x4\"", nullptr);
    }
    std::string weights, vcount, v;
    // Number of weights written so far, and so the index of the next one. The v list refers to
    // weights by this index.
    int values = 0;
    for (const SkinWeight& w : m.skin) {
        if (!vcount.empty()) vcount += ' ';
        // A vertex without bones adds a 0 to vcount and nothing to the other two lists, which
        // keeps vcount at one entry per vertex.
        if (w.first < 0) {
            vcount += '0';
            continue;
        }
        if (!weights.empty()) weights += ' ';
        if (!v.empty()) v += ' ';
        if (w.second < 0) {
            weights += "1.0";
            vcount += '1';
            zq::appendf(v, "%d %d", w.first - 1, values);
            values += 1;
        } else {
            // Only the first bone's weight is stored; the second gets the remainder, so the pair
            // adds up to one before rounding.
            zq::appendf(weights, "%lf %lf", double(w.weight), 1.0 - double(w.weight));
            vcount += '2';
            // Bone indices become joint numbers by dropping the root, which therefore must not
            // turn up here. With first = 3, second = 1 and values = 5 the entry reads "2 5 0 6".
            zq::appendf(v, "%d %d %d %d", w.first - 1, values, w.second - 1, values + 1);
            values += 2;
        }
    }
    {
        zq::XML::Tag source(&doc, "source id=\"armature-skin-weights\"");
        doc.add(zq::textf("float_array id=\"armature-skin-weights-array\" count=\"%d\"", values).c_str(), weights.c_str());
        zq::XML::Tag common(&doc, "technique_common");
        zq::XML::Tag accessor(
            &doc, zq::textf("accessor source=\"#armature-skin-weights-array\" count=\"%d\" stride=\"1\"", values).c_str());
        doc.add("param name=\"WEIGHT\" type=\"float\"", nullptr);
    }
    {
        zq::XML::Tag jointInputs(&doc, "joints");
        doc.add("input semantic=\"JOINT\" source=\"#armature-skin-joints\"", nullptr);
        doc.add("input semantic=\"INV_BIND_MATRIX\" source=\"#armature-skin-bind_poses\"", nullptr);
    }
    zq::XML::Tag vertexWeights(&doc, zq::textf("vertex_weights count=\"%d\"", m.positions.count()).c_str());
    // The offsets 0 and 1 give the order inside each pair of v: joint first, weight index second.
    doc.add("input semantic=\"JOINT\" source=\"#armature-skin-joints\" offset=\"0\"", nullptr);
    doc.add("input semantic=\"WEIGHT\" source=\"#armature-skin-weights\" offset=\"1\"", nullptr);
    doc.add("vcount", vcount.c_str());
    doc.add("v", v.c_str());
}

// Belongs inside an instance_geometry or instance_controller element. The symbol must match the
// material attribute of the triangles, and the semantic must match the texcoord name in the
// effect, or the texture is not found.
void writeMaterialBinding(zq::XML& doc) {
    zq::XML::Tag bind(&doc, "bind_material");
    zq::XML::Tag common(&doc, "technique_common");
    zq::XML::Tag material(&doc, "instance_material symbol=\"Material-material\" target=\"#Material-material\"");
    doc.add("bind_vertex_input semantic=\"model-mesh-map-0\" input_semantic=\"TEXCOORD\" input_set=\"0\"", nullptr);
}

void writeVisualScene(zq::XML& doc, const zq::Mem1<Bone*>& bones, const std::vector<std::string>& names, float minY,
                      double size) {
    const bool skinned = bones.count() >= 2;
    // The list must hold at least the root, which is read here even when there is no skin to
    // write.
    const Bone& root = *bones.data[0];
    zq::XML::Tag library(&doc, "library_visual_scenes");
    zq::XML::Tag scene(&doc, "visual_scene id=\"Scene\" name=\"Scene\"");
    if (skinned) {
        zq::XML::Tag armature(&doc, "node id=\"armature\" name=\"armature\" type=\"NODE\"");
        // The armature node carries the lift by minY for all joints below it, which then need only
        // offsets from their parents. A root tail at y = 4 with minY = 1 and size 0.5 puts the
        // node at y = 1.5.
        const zq::Vec3 tail = zq::addVec(zq::addVec(root.pos, root.vec), zq::Vec3(0.0, -double(minY), 0.0));
        const zq::Vec3 a = zq::scaleVec(tail, size);
        doc.add("matrix sid=\"transform\"",
                zq::textf("1 0 0 %lf 0 1 0 %lf 0 0 1 %lf 0 0 0 1", double(a.x), double(a.y), double(a.z)).c_str());
        int k = 0;
        // The parent vector is zero because the armature node already stands at the root's tail. k
        // advances by the nodes each subtree wrote: if the first child's subtree has 3, the next
        // child starts at number 3.
        for (int i = 0; i < root.children.used; ++i)
            k += writeColladaJoint(doc, *root.children.at(i), zq::Vec3(0.0, 0.0, 0.0), size, k, names);
    }
    zq::XML::Tag model(&doc, "node id=\"model\" name=\"model\" type=\"NODE\"");
    doc.add("matrix sid=\"transform\"", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    if (skinned) {
        zq::XML::Tag instance(&doc, "instance_controller url=\"#armature-skin\"");
        // Each child of the root heads its own joint tree, so each gets a skeleton element. The
        // number i - 1 matches the node ids only while the bone list and writeColladaJoint visit
        // children in the same order.
        for (int i = 1; i < bones.count(); ++i)
            if (bones.data[i]->parent == &root) doc.add("skeleton", zq::textf("#armature_bone%03d", i - 1).c_str());
        writeMaterialBinding(doc);
    } else {
        zq::XML::Tag instance(&doc, "instance_geometry url=\"#model-mesh\" name=\"model\"");
        writeMaterialBinding(doc);
    }
}

}  // namespace

// Neither old file is replaced before commitAll at the end, so the early returns leave both as
// they were.
zq::WriteResult exportCollada(const char* path, const Unit& unit, double size) {
    // Numbers out of bounds could reach the file as infinities.
    if (!path || !ValueBounds::unit(unit) || !exportSizeRefusal(size, unitExportSizes(unit, kExportDae)).empty())
        return zq::WriteResult(zq::WriteError::Unstorable, path);
    // bones() only reads the skeleton.
    const zq::Mem1<Bone*> bones = const_cast<Skeleton&>(unit.skeleton).bones();
    const float minY = getUnitBox(unit).min.y;
    const zq::Mat E = exportMatrix(minY, size);
    const ColladaMesh m = gatherMesh(unit, E, bones);
    const std::vector<std::string> names = colladaJointNames(bones);

    // atlas.png is the path the image is written to, atlas.reference the name the document uses
    // for it.
    const AtlasPaths atlas = atlasPaths(path, kExportDae.atlasSuffix);
    zq::FileReplacement atlasFile;
    const zq::WriteResult atlasWritten = writeTriangleAtlas(atlasFile, atlas.png, buildTriangleAtlas(m.colours, 1));
    if (!atlasWritten) return atlasWritten;

    zq::XML doc;
    // Stays open to the end of the function, so every library below becomes its child.
    zq::XML::Tag root(&doc,
                      "COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
    {
        zq::XML::Tag asset(&doc, "asset");
        const std::string now = utcNow();
        doc.add("created", now.c_str());
        doc.add("modified", now.c_str());
        // The coordinates are already multiplied by size, in metres, so the document's unit is one
        // metre.
        doc.add("unit name=\"meter\" meter=\"1\"", nullptr);
        doc.add("up_axis", "Y_UP");
    }
    {
        zq::XML::Tag images(&doc, "library_images");
        zq::XML::Tag image(&doc, "image id=\"texture\" name=\"texture\"");
        doc.add("init_from", uriEscape(atlas.reference).c_str());
    }
    writeColladaEffects(doc);
    {
        zq::XML::Tag materials(&doc, "library_materials");
        zq::XML::Tag material(&doc, "material id=\"Material-material\" name=\"Material\"");
        doc.add("instance_effect url=\"#Material-effect\"", nullptr);
    }
    writeColladaGeometry(doc, m.positions, m.normals, m.colours, m.indices);
    // The same test decides whether gatherMesh fills skin and whether the scene refers to
    // "#armature-skin"; all three must agree.
    if (bones.count() >= 2) writeController(doc, bones, names, m, minY, size);
    writeVisualScene(doc, bones, names, minY, size);
    {
        zq::XML::Tag scene(&doc, "scene");
        doc.add("instance_visual_scene url=\"#Scene\"", nullptr);
    }
    // The document and its atlas replace older files together or not at all.
    zq::File file;
    if (!file.open(path, "w") || !doc.writeTo(file) || !file.complete()) return file.failure();
    return zq::FileReplacement::commitAll({&atlasFile, &file.output()});
}
