// ExternalReaders.h - other programs' readers run on the files the exporters
// write: assimp (PLY, STL, COLLADA), xmllint with the COLLADA 1.4.1 schema,
// and pngcheck. Each runs as a child process with a fixed argument vector.
#pragma once

#include <string>
#include <vector>

namespace support {

struct ToolRun {
    int status = -1;     // exit status; -1 when the program could not be run
    std::string output;  // standard output and standard error together
};

// Runs args[0] (searched in PATH) with args.
ToolRun runTool(const std::vector<std::string>& args);
// Whether a program of that name is on PATH.
bool toolAvailable(const std::string& name);

// What "assimp info -r" reports of a file it loaded.
struct AssimpInfo {
    bool loaded = false;
    int meshes = -1, vertices = -1, faces = -1, bones = -1;
    double min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
    std::string output;
};
AssimpInfo assimpInfo(const std::string& path);

// xmllint --schema with the COLLADA 1.4.1 schema of the system (its import
// of the XML namespace schema served from a local copy, without network).
ToolRun validateCollada(const std::string& daePath);

ToolRun pngcheck(const std::string& pngPath);

}  // namespace support

// Skips the test when a reader is missing (scripts/deps.sh installs them all).
#define REQUIRE_TOOL(name) \
    if (!support::toolAvailable(name)) GTEST_SKIP() << name << " is not installed (scripts/deps.sh installs it)"
