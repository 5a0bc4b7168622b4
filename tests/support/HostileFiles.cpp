/*
 * Makes load-test input in memory: text projects and VOX files whose few bytes declare many
 * groups, layers or models, and one stage filled like a real project. Only loadReason touches a
 * file, to report how loading it ended.
 */
#include "support/HostileFiles.h"

#include <random>

#include "document/ProjectFile.h"
#include "support/SampleStage.h"

namespace support {

std::string manyGroupsProject(int groups) {
    std::string out = "(.zvr)1.0\n";
    // Each group takes 4 bytes: three groups give 10 + 12 + 6 = 28, within the 30 reserved. The
    // cast keeps the product out of int range limits.
    out.reserve(out.size() + 4 * size_t(groups) + 8);
    for (int i = 0; i < groups; ++i) out += "[g]\n";
    return out + "(end)\n";
}

std::string emptyLayersProject(int units, int layers, int side) {
    const std::string s = std::to_string(side);
    std::string out = "(.zvr)1.0\n";
    for (int u = 0; u < units; ++u) {
        out += "[unit]\n (name)u\n (size)" + s + "," + s + "," + s + "\n {palette}0,\n";
        // A layer costs 19 bytes of text, yet at side 256 it stands for 16,777,216 voxels.
        for (int k = 0; k < layers; ++k) out += " [model]\n  (name)l\n";
    }
    return out;
}

std::vector<unsigned char> emptyVoxModels(int models, int side) {
    return makeVox(std::vector<VoxModel>(size_t(models), VoxModel{{side, side, side}, {}}));
}

std::vector<unsigned char> oneVoxelVoxModels(int models) {
    return makeVox(std::vector<VoxModel>(size_t(models), VoxModel{{1, 1, 1}, {0, 0, 0, 1}}));
}

Stage noisyProjectStage(int side, unsigned seed) {
    Stage stage;
    // The raw generator output is used without a distribution, so a seed gives the same noise with
    // any standard library.
    std::mt19937 rng(seed);
    for (int i = 0; i < 15; ++i) {
        // A new stage already has its first unit, so only the other 14 are added.
        if (i > 0) stage.addUnit(-1);
        Unit& u = **stage.currentUnit();
        u.name = "unit" + std::to_string(i);
        Model& m = *u.layers.data[0];
        const int n = i == 0 ? side : 48;
        const int size[3] = {n, n, n};
        m.clear(size);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int dx = x - n / 2, dy = y - n / 2, dz = z - n / 2;
                    // The squared radius grows from 110 to 240, about 10.5 to 15.5 voxels, so each
                    // ball fits its 48-wide grid.
                    const bool solid = i == 0 ? (rng() & 1) != 0 : dx * dx + dy * dy + dz * dz < 100 + 10 * i;
                    if (!solid) continue;
                    const int k = m.index(x, y, z);
                    m.state.data[k] = 127;
                    m.color.data[k] = short(i == 0 ? rng() % 32 : i);
                }
        for (int c = 0; c < 32; ++c)
            u.setPaletteRGBA(c, zq::Col4{(unsigned char)(8 * c), (unsigned char)(255 - 8 * c), 90, 255});
    }
    // One placement of each unit, side by side.
    for (int i = 0; i < 15; ++i) {
        stage.insertLayout(-1);
        Layout& l = *stage.layout(i);
        l.unit = stage.units.data[i];
        l.transform.pos = zq::Vec3(float(60 * i), 0.0f, 0.0f);
    }
    stage.unitIndex = 0;
    return stage;
}

LoadError loadReason(const std::string& path) {
    Stage s;
    LoadError why = LoadError::None;
    loadDocument(path.c_str(), s, &why);
    return why;
}

}  // namespace support
