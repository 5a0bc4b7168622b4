// PmxReader.h - reads back a PMX 2.0 file as the exporter writes it (UTF-16
// texts, one additional-UV-free vertex layout, one texture and material, no
// morphs, rigid bodies or joints), checking every length on the way.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace support {

struct PmxVertex {
    std::array<float, 3> position, normal;
    std::array<float, 2> uv;
    int deform = -1;            // 0 BDEF1, 3 SDEF
    int bones[2] = {-1, -1};
    float weight = 1;
    std::array<float, 3> c;     // SDEF
    float edge = 0;
};

struct PmxIkLink {
    int bone = -1;
    bool limited = false;
    std::array<float, 6> limits{};  // min x y z, max x y z (radians)
};

struct PmxBone {
    std::string name;  // UTF-8
    std::array<float, 3> position;
    int parent = -2;
    int flags = 0;
    int tailBone = -2;                 // flags & 1
    std::array<float, 3> tailOffset{};  // otherwise
    int ikTarget = -2, ikLoops = 0;
    float ikAngle = 0;
    std::vector<PmxIkLink> links;
};

struct PmxFrame {
    std::string name;
    int special = -1;
    std::vector<int> bones;
};

struct PmxModel {
    bool ok = false;
    std::string error;  // where reading stopped
    std::array<unsigned char, 8> globals{};
    std::string name;
    std::vector<PmxVertex> vertices;
    std::vector<int> indices;
    std::vector<std::string> textures;
    int materialIndexCount = -1, materialFlags = -1;
    std::vector<PmxBone> bones;
    std::vector<PmxFrame> frames;
};

PmxModel readPmx(const std::string& bytes);

}  // namespace support
