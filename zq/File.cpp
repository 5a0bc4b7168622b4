#include "zq/File.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace zq {

bool File::open(const char* path, const char* m) {
    close();
    FILE* f = (path && m) ? std::fopen(path, m) : nullptr;
    if (!f) {
        std::printf("file error %s [%s]\n", m ? m : "(null)", path ? path : "(null)");
        return false;
    }
    std::printf("file open %s [%s]\n", m, path);
    fp = f;
    mode = m;
    endian = 1;
    return true;
}

void File::close() {
    if (!fp) return;
    std::fclose(fp);
    fp = nullptr;
    mode = nullptr;
    endian = 0;
}

bool File::finish() {
    if (!fp) return false;
    const bool flushed = std::fflush(fp) == 0;
    const bool clean = std::ferror(fp) == 0;
    const bool closed = std::fclose(fp) == 0;
    fp = nullptr;
    mode = nullptr;
    endian = 0;
    return flushed && clean && closed;
}

bool File::printf(const char* format, ...) {
    if (!fp || !format) return false;
    va_list args;
    va_start(args, format);
    const int r = std::vfprintf(fp, format, args);
    va_end(args);
    return r >= 0;
}

// Single bytes need no swap, so they go out straight from the caller's array.
bool File::writeBytes(const void* data, int n) {
    if (!fp || n < 0 || (n > 0 && !data)) return false;
    if (n == 0) return true;
    return std::fwrite(data, 1, size_t(n), fp) == size_t(n);
}

// The values are copied first so that the swap never touches the caller's data.
template <class T>
bool File::writeValues(const T* data, int n) {
    if (!fp || n < 0 || (n > 0 && !data)) return false;
    if (n == 0) return true;
    std::vector<unsigned char> buf(sizeof(T) * size_t(n));
    std::memcpy(buf.data(), data, buf.size());
    if (endian != 1) {
        for (size_t at = 0; at < buf.size(); at += sizeof(T)) std::reverse(buf.begin() + at, buf.begin() + at + sizeof(T));
    }
    return std::fwrite(buf.data(), sizeof(T), size_t(n), fp) == size_t(n);
}

bool File::write(const char* data, int n) { return writeBytes(data, n); }
bool File::write(const unsigned char* data, int n) { return writeBytes(data, n); }
bool File::write(const short* data, int n) { return writeValues(data, n); }
bool File::write(const int* data, int n) { return writeValues(data, n); }
bool File::write(const float* data, int n) { return writeValues(data, n); }

}  // namespace zq
