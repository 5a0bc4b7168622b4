// Format.h - printf-style formatting into growing strings: text of any
// length without fixed buffers; and the two number texts the mesh files are
// made of, written straight into a caller's buffer, the same characters as
// printf gives ("%lf" or "%f", and "%d") at a fraction of its cost.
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

// Room enough for any text of putFixed or putInt.
constexpr int kNumberChars = 320;
// Writes v as printf's "%lf" does (fixed notation, six decimals, "-0.000000"
// for negative zero, "inf" and "nan" as printf spells them) at out and returns
// the end of the text; out holds at least kNumberChars characters.
char* putFixed(char* out, double v);
// Writes v as printf's "%d" does; the same contract.
char* putInt(char* out, int v);
// The same, appended to a string.
void appendFixed(std::string& out, double v);
void appendInt(std::string& out, int v);

}  // namespace zq
