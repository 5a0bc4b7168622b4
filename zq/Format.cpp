#include "zq/Format.h"

#include <cstdio>

namespace zq {

void appendv(std::string& out, const char* format, va_list args) {
    va_list measure, print;
    va_copy(measure, args);
    va_copy(print, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    if (n > 0) {
        const size_t at = out.size();
        out.resize(at + size_t(n) + 1);
        std::vsnprintf(out.data() + at, size_t(n) + 1, format, print);
        out.resize(at + size_t(n));
    }
    va_end(print);
    va_end(measure);
}

std::string textf(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    appendv(out, format, args);
    va_end(args);
    return out;
}

void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    appendv(out, format, args);
    va_end(args);
}

}  // namespace zq
