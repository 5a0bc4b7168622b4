/*
 * Turns printf formats and single numbers into text. The format functions meet in appendv, which
 * measures the text before printing it. The number functions write into a caller's buffer and
 * return the end, which the append forms use as the length.
 */
#include "zq/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zq {

void appendv(std::string& out, const char* format, va_list args) {
    va_list measure, print;
    va_copy(measure, args);
    va_copy(print, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    if (n > 0) {
        const size_t at = out.size();
        // The extra byte takes the terminator and is cut off below: "ab" plus "42" goes from size
        // 2 to 5 to 4.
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

// to_chars with a precision rounds the exact binary value correctly, as
// glibc's printf does; only the spelling of infinities and NaNs is left to
// printf.
char* putFixed(char* out, double v) {
    if (!std::isfinite(v)) return out + std::snprintf(out, kNumberChars, "%lf", v);
    // The longest text, for -DBL_MAX, has 1 + 309 + 1 + 6 = 317 characters; no terminator follows
    // it.
    return std::to_chars(out, out + kNumberChars, v, std::chars_format::fixed, 6).ptr;
}

char* putInt(char* out, int v) { return std::to_chars(out, out + kNumberChars, v).ptr; }

void appendFixed(std::string& out, double v) {
    char text[kNumberChars];
    out.append(text, putFixed(text, v));
}

void appendInt(std::string& out, int v) {
    char text[kNumberChars];
    out.append(text, putInt(text, v));
}

}  // namespace zq
