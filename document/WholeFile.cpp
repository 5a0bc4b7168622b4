// WholeFile.cpp - reading a whole regular file in one go.
#include "document/WholeFile.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <memory>

namespace {

template <class Byte>
LoadError readInto(const char* path, std::vector<Byte>& bytes) {
    static_assert(sizeof(Byte) == 1);
    bytes.clear();
    if (!path) return LoadError::CannotOpen;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), std::fclose);
    if (!f) return LoadError::CannotOpen;
    struct stat st;
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return LoadError::CannotOpen;
    if (st.st_size >= INT_MAX) return LoadError::TooLarge;
    bytes.resize(size_t(st.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        bytes.clear();
        return LoadError::CannotOpen;
    }
    return LoadError::None;
}

}  // namespace

LoadError readWholeFile(const char* path, std::vector<char>& bytes) { return readInto(path, bytes); }

LoadError readWholeFile(const char* path, std::vector<unsigned char>& bytes) { return readInto(path, bytes); }
