#include "zq/Token.h"

#include <cstring>
#include <string>

namespace zq {

namespace {

// Number of tokens in s; tokenises a private copy with the reentrant strtok.
int countTokens(const char* s, const char* delims) {
    std::string buf(s);
    char* save = nullptr;
    int k = 0;
    for (char* t = strtok_r(buf.data(), delims, &save); t; t = strtok_r(nullptr, delims, &save)) ++k;
    return k;
}

}  // namespace

char* getToken(char* dst, const char* src, int i, const char* delims) {
    if (!dst || !src || !delims) return nullptr;
    if (i < 0) i += countTokens(src, delims);
    if (i < 0) return nullptr;
    std::string buf(src);
    char* save = nullptr;
    char* t = strtok_r(buf.data(), delims, &save);
    for (int k = 0; t && k < i; ++k) t = strtok_r(nullptr, delims, &save);
    if (!t) return nullptr;
    std::memcpy(dst, t, std::strlen(t) + 1);
    return dst;
}

}  // namespace zq
