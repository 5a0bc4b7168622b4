// Encoding.h - text conversions between the system code page, UTF-8 and UTF-16,
// and texts copied into the fixed buffers of text fields without cutting a
// UTF-8 character.
//
// The program speaks of the "system code page" (file names as the file
// functions take them) besides UTF-8 (window titles, GLFW's dropped paths) and
// UTF-16 (text fields of some export formats). On Linux the system code page of
// file names is UTF-8, so the conversions between it and UTF-8 copy the bytes
// unchanged: a path keeps naming the same file even when it is not valid UTF-8.
// The UTF-16 forms go through a small codec; malformed UTF-8 sequences and
// unpaired surrogates become U+FFFD, so every result is well-formed.
//
//   std::u16string name = ansiToUtf16("model");
//   char dropPath[512];
//   if (convertEncoding(dropPath, sizeof dropPath, path, kUtf8ToAnsi) == 0) { /* did not fit */ }
#pragma once

#include <string>
#include <string_view>

enum EncodingMode : int {
    kAnsiToUtf8 = 0,
    kUtf8ToAnsi = 1,
    kAnsiToUtf16 = 2,
    kUtf16ToAnsi = 3,
};

std::string ansiToUtf8(std::string_view text);
std::string utf8ToAnsi(std::string_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
std::u16string ansiToUtf16(std::string_view text);
std::string utf16ToAnsi(std::u16string_view text);

// Copies the text into a text-field buffer of `size` bytes: at most size - 1
// bytes, cut between UTF-8 characters, terminated. Nothing for size 0.
void copyToTextField(std::string_view text, char* buffer, size_t size);

// Converts the zero-terminated text at src (8-bit, or 16-bit units for
// kUtf16ToAnsi) into dst, which has room for dstBytes bytes, and terminates it
// (two zero bytes after UTF-16). Returns the bytes written, terminator
// included. Returns 0 for an unknown mode, a null source, or a result that
// does not fit; dst then holds an empty text when it has room for one, so a
// path is never cut short.
int convertEncoding(void* dst, int dstBytes, const void* src, int mode);
