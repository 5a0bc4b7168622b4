/*
 * Builds small units with known geometry and reads exported text back as strings and numbers, so
 * that a test can compare the two. The unit builders set palette, voxels, transforms and bones
 * first and call meshUnit last, so that the meshes are made from the finished grids. Missing data
 * shows in the readers' results: PlyFile::ok stays false, elementText gives an empty string.
 */
#include "support/ExportFixtures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "unit/UnitBone.h"

namespace support {

void addHumanSkeleton(Skeleton& sk, int layerHeight) { UnitBone::applyTemplateAt(sk, 1, layerHeight); }

// State 127 marks a voxel as filled. The bounds are not checked against the grid here, so the
// caller keeps them inside it; a box with lo above hi on an axis fills nothing.
void fillBox(Model& m, const int lo[3], const int hi[3], int colour) {
    for (int z = lo[2]; z <= hi[2]; ++z)
        for (int y = lo[1]; y <= hi[1]; ++y)
            for (int x = lo[0]; x <= hi[0]; ++x) {
                const int i = m.index(x, y, z);
                m.state.data[i] = 127;
                m.color.data[i] = short(colour);
            }
}

void meshUnit(Unit& unit) {
    for (int k = 0; k < unit.layers.count(); ++k) unit.layers.data[k]->updateMesh(unit);
    unit.rebuildMerged();
}

std::shared_ptr<Unit> makeDefaultCube() {
    auto unit = std::make_shared<Unit>();
    // Both ends count, so 16..31 is 16 voxels a side, 4096 in all; at g - 23.5 their centres run
    // from -7.5 to 7.5, centred on the origin.
    const int lo[3] = {16, 16, 16}, hi[3] = {31, 31, 31};
    fillBox(*unit->layers.data[0], lo, hi, 0);
    meshUnit(*unit);
    return unit;
}

std::shared_ptr<Unit> makeFigureUnit() {
    auto unit = std::make_shared<Unit>();
    Unit& u = *unit;
    u.setPaletteRGBA(1, {200, 40, 40, 255});
    u.setPaletteRGBA(2, {40, 200, 40, 255});
    u.setPaletteRGBA(3, {40, 40, 200, 255});
    // Grid coordinate g lies at g - 23.5 in the unit: the bones of the
    // 48-high template run at x = 0 (spine), y = 2 (arms), x = +-3 (legs).
    Model& body = *u.layers.data[0];
    struct Box {
        int lo[3], hi[3], colour;
    };
    // The boxes share no voxel, so their order does not decide a colour.
    const Box parts[] = {
        {{20, 12, 21}, {27, 25, 26}, 1},  // torso
        {{21, 26, 21}, {26, 35, 26}, 2},  // head
        {{28, 24, 22}, {37, 26, 25}, 3},  // left arm
        {{10, 24, 22}, {19, 26, 25}, 3},  // right arm
        {{24, 0, 22}, {28, 11, 25}, 0},   // left leg
        {{19, 0, 22}, {23, 11, 25}, 0},   // right leg
        {{24, 0, 26}, {28, 1, 27}, 1},    // left foot
        {{19, 0, 26}, {23, 1, 27}, 1},    // right foot
    };
    for (const Box& b : parts) fillBox(body, b.lo, b.hi, b.colour);

    u.addLayer(-1);
    Model& hidden = *u.layers.data[1];
    // A slab across the whole grid above the head, which ends at y = 35: a hidden layer that slips
    // into an export changes its bounds.
    const int hlo[3] = {0, 40, 0}, hhi[3] = {47, 47, 47};
    fillBox(hidden, hlo, hhi, 2);
    u.setLayerVisible(1, false);

    u.addLayer(-1);
    Model& armour = *u.layers.data[2];
    const int size[3] = {10, 6, 10};
    // The grid takes its new size before the fill, because index() depends on it.
    armour.clear(size);
    const int alo[3] = {0, 0, 0}, ahi[3] = {9, 5, 9};
    fillBox(armour, alo, ahi, 3);
    const int hole[3] = {4, 5, 4};
    // State -127 empties one voxel of the top face, leaving 599 of 600.
    armour.state.data[armour.index(hole[0], hole[1], hole[2])] = -127;
    armour.transform.pos = zq::Vec3(6.0, 1.0, 0.5);
    armour.transform.rot = zq::Vec3(10.0, 30.0, -20.0);
    armour.transform.scale = zq::Vec3(0.8, 1.25, 0.8);

    addHumanSkeleton(u.skeleton, 48);
    // Quotes, < and & have to be escaped in XML. "Hand L" differs from the remaining Hand_L only
    // by its space, so names made by swapping spaces for underscores would collide.
    u.skeleton.root.find("Head")->name = "Head \"top\" <a&b>";
    u.skeleton.root.find("Neck")->name = "neck 'x'";
    u.skeleton.root.find("Hand_R")->name = "Hand L";
    const int armourOnly = 2;
    u.skeleton.root.find("UpperArm_L")->refs.append(&armourOnly, 1);
    meshUnit(u);
    return unit;
}

std::shared_ptr<Unit> makeVoxelUnit(const int size[3], const int at[3], unsigned char r, unsigned char g,
                                    unsigned char b) {
    auto unit = std::make_shared<Unit>();
    unit->setPaletteRGBA(5, {r, g, b, 255});
    Model& m = *unit->layers.data[0];
    m.clear(size);
    fillBox(m, at, at, 5);
    meshUnit(*unit);
    return unit;
}

PlyFile readPly(const std::string& path) {
    PlyFile ply;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        ply.header.push_back(line);
        if (line.rfind("element vertex ", 0) == 0) ply.vertexCount = std::stoi(line.substr(15));
        if (line.rfind("element face ", 0) == 0) ply.faceCount = std::stoi(line.substr(13));
        if (line == "end_header") break;
    }
    // The counts are tested first: they stay -1 for a file that cannot be opened, and only then
    // may header be empty, where back() would be undefined.
    if (ply.vertexCount < 0 || ply.faceCount < 0 || ply.header.back() != "end_header") return ply;
    for (int i = 0; i < ply.vertexCount; ++i) {
        std::array<double, 3> v;
        if (!(in >> v[0] >> v[1] >> v[2])) return ply;
        ply.vertices.push_back(v);
    }
    for (int i = 0; i < ply.faceCount; ++i) {
        int three = 0;
        std::array<int, 6> f;
        if (!(in >> three >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5]) || three != 3) return ply;
        ply.faces.push_back(f);
    }
    // Anything left after the last face makes the file not ok. An early return keeps what was read
    // so far, so ok is to be checked before the lists are used.
    std::string rest;
    ply.ok = !(in >> rest);
    return ply;
}

std::string elementText(const std::string& xml, const std::string& opening) {
    const size_t at = xml.find("<" + opening);
    if (at == std::string::npos) return "";
    const size_t close = xml.find('>', at);
    // A self-closing element such as <p/> has no content.
    if (close == std::string::npos || xml[close - 1] == '/') return "";
    const size_t end = xml.find('<', close);
    return xml.substr(close + 1, end - close - 1);
}

// Reading stops at the first word that is not a number: "1 2 x 3" gives 1 and 2.
std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    double v;
    while (in >> v) out.push_back(v);
    return out;
}

// Matches do not overlap: "aa" occurs once in "aaa". The part must not be empty, or the search
// would never advance.
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace support
