// TempDir.h - a fresh temporary directory for one test, removed with its contents.
#pragma once

#include <filesystem>
#include <string>

namespace support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    // Path of a file inside the directory.
    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

// The whole content of a file read as bytes; empty when it cannot be read.
std::string readFileBytes(const std::string& path);

}  // namespace support
