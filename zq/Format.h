// Format.h - printf-style formatting into growing strings: text of any
// length without fixed buffers.
#pragma once

#include <cstdarg>
#include <string>

namespace zq {

// The formatted text.
std::string textf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends the formatted text to out.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// appendf with an argument list (left unused for the caller: it is copied).
void appendv(std::string& out, const char* format, va_list args);

}  // namespace zq
