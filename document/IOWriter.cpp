/*
 * Appends entries to one output string in the form the Reader parses. Each entry starts with
 * writeHeader, which indents it by the number of open groups. beginGroup and endGroup change that
 * number, so every group must be ended before its next sibling is written.
 */
#include "document/IOWriter.h"

#include <cstdarg>
#include <cstdio>

#include "zq/Format.h"

namespace zq::IO {

void Writer::append(const void* bytes, int n) {
    if (n > 0) out.append(static_cast<const char*>(bytes), size_t(n));
}

void Writer::appendFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    zq::appendv(out, format, args);
    va_end(args);
}

void Writer::writeHeader(std::string_view name, Node::Kind kind) {
    out.append(groups.size(), ' ');
    const char* brackets = kind == Node::Blob ? "{}" : kind == Node::Group ? "[]" : "()";
    out += brackets[0];
    out += name;
    out += brackets[1];
}

void Writer::writeText(std::string_view name, const char* format, const char* text) {
    writeHeader(name, Node::Text);
    // The text is an argument of the format, so percent signs in it are harmless; null is written
    // as an empty string.
    appendFormatted(format, text ? text : "");
    out += '\n';
}

void Writer::writeValue(std::string_view name, const char* format, const int* value) {
    writeHeader(name, Node::Text);
    appendFormatted(format, *value);
    out += '\n';
}

void Writer::writeValue(std::string_view name, const char* format, const char* value) {
    writeText(name, format, value);
}

void Writer::writeArray(std::string_view name, const char* format, const int* values, int count) {
    writeHeader(name, Node::Text);
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        appendFormatted(format, values[i]);
    }
    out += '\n';
}

void Writer::writeArray(std::string_view name, const char* format, const float* values, int count) {
    writeHeader(name, Node::Text);
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        appendFormatted(format, double(values[i]));
    }
    out += '\n';
}

// The bytes bypass formatting, but a line feed among them would end the entry early when read
// back.
void Writer::writeRaw(std::string_view name, std::string_view bytes) {
    writeHeader(name, Node::Text);
    out += bytes;
    out += '\n';
}

void Writer::writeBlob(std::string_view name, const void* bytes, int count) {
    writeHeader(name, Node::Blob);
    // The Reader takes exactly this many bytes after the comma and then skips one, the line feed
    // added below, so the blob itself may hold any byte.
    appendFormatted("%d,", count);
    append(bytes, count);
    out += '\n';
}

Writer::Group Writer::beginGroup(std::string_view name) {
    writeHeader(name, Node::Group);
    out += '\n';
    // The name is pushed after the header is written, so the header sits at the parent's depth and
    // only the members go one deeper.
    groups.emplace_back(name);
    return Group(this);
}

void Writer::endGroup() {
    if (!groups.empty()) groups.pop_back();
}

}  // namespace zq::IO
