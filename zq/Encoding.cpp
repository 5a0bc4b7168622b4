/*
 * Converts text between UTF-8 and UTF-16, as strings or, through convertEncoding, between raw
 * buffers whose source ends in a zero. ANSI text is taken to be UTF-8 already, so its conversions
 * copy the bytes or pass them to the UTF-8 functions. Malformed input does not stop a conversion
 * to or from UTF-16; it turns into U+FFFD. convertEncoding builds the whole result first, and
 * writeResult copies it out only when it fits with its terminator.
 */
#include "zq/Encoding.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i] and advances i. A malformed sequence gives
// U+FFFD and skips its longest valid prefix (at least one byte), the usual
// "maximal subpart" rule.
char32_t decodeUtf8(std::string_view text, size_t& i) {
    // Read as unsigned, because plain char may be signed and bytes from 0x80 up would then fail
    // the range tests.
    const auto byte = [&](size_t k) { return (unsigned char)text[k]; };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms; like stray
    // continuation bytes, they end in the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        ++i;
        return kReplacement;
    }
    size_t k = i + 1;
    for (int n = 1; n < len; ++n, ++k) {
        const unsigned char min = n == 1 ? lo : 0x80, max = n == 1 ? hi : 0xBF;
        if (k >= text.size() || byte(k) < min || byte(k) > max) {
            // The offending byte is not consumed but decoded afresh on the next call: E2 82 41
            // gives U+FFFD, then the letter A.
            i = k;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    i = k;
    return cp;
}

void encodeUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Writes bytes and an n-byte zero terminator when they fit into dst.
int writeResult(void* dst, int dstBytes, const void* bytes, size_t size, size_t terminator) {
    // The size cast relies on convertEncoding having turned away negative sizes. A result that
    // does not fit leaves an empty string, not a cut one, and returns 0; otherwise the count
    // includes the terminator, so "abc" returns 4.
    if (size + terminator > size_t(dstBytes)) {
        if (dst && dstBytes >= int(terminator)) std::memset(dst, 0, terminator);
        return 0;
    }
    std::memcpy(dst, bytes, size);
    std::memset(static_cast<char*>(dst) + size, 0, terminator);
    return int(size + terminator);
}

// The text of 16-bit units at src up to its zero unit; src need not be aligned.
std::u16string readUtf16(const void* src) {
    std::u16string text;
    const auto* p = static_cast<const unsigned char*>(src);
    for (;; p += 2) {
        char16_t unit;
        std::memcpy(&unit, p, 2);
        if (unit == 0) return text;
        text += unit;
    }
}

}  // namespace

std::string ansiToUtf8(std::string_view text) { return std::string(text); }

std::string utf8ToAnsi(std::string_view text) { return std::string(text); }

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // One unit per byte is always enough, since even a four-byte sequence becomes just two units.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = decodeUtf8(text, i);
        if (cp < 0x10000) {
            out += char16_t(cp);
        } else {
            // U+1F600 leaves 0xF600 after the subtraction; its upper bits 0x3D give D83D and its
            // lower ten bits 0x200 give DE00.
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            cp = kReplacement;  // unpaired surrogate
        }
        encodeUtf8(cp, out);
    }
    return out;
}

std::u16string ansiToUtf16(std::string_view text) { return utf8ToUtf16(text); }

std::string utf16ToAnsi(std::u16string_view text) { return utf16ToUtf8(text); }

void copyToTextField(std::string_view text, char* buffer, size_t size) {
    if (size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    // text[n] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character, so it moves back to that character's start: "a" followed by E2 82 AC in a 4-byte
    // buffer keeps only "a".
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

int convertEncoding(void* dst, int dstBytes, const void* src, int mode) {
    if (mode < kAnsiToUtf8 || mode > kUtf16ToAnsi || !dst || dstBytes < 0) return 0;
    if (!src) {
        // Without a source the output becomes an empty string, whose terminator is two bytes wide
        // for UTF-16.
        const size_t terminator = mode == kAnsiToUtf16 ? 2 : 1;
        if (size_t(dstBytes) >= terminator) std::memset(dst, 0, terminator);
        return 0;
    }
    switch (mode) {
        case kAnsiToUtf8:
        case kUtf8ToAnsi: {
            const std::string out = mode == kAnsiToUtf8 ? ansiToUtf8(static_cast<const char*>(src))
                                                        : utf8ToAnsi(static_cast<const char*>(src));
            return writeResult(dst, dstBytes, out.data(), out.size(), 1);
        }
        case kAnsiToUtf16: {
            const std::u16string out = ansiToUtf16(static_cast<const char*>(src));
            // writeResult counts bytes, so units are doubled: two units and their terminator
            // return 6.
            return writeResult(dst, dstBytes, out.data(), out.size() * 2, 2);
        }
        default: {
            const std::string out = utf16ToAnsi(readUtf16(src));
            return writeResult(dst, dstBytes, out.data(), out.size(), 1);
        }
    }
}
