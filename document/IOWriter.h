// IOWriter.h - builds a tagged container stream in memory.
//
// Every entry operation writes one space per open group, the bracketed name
// and its payload (see IOReader.h for the grammar):
//   writeText / writeValue / writeArray   printf-formatted text, then LF
//   writeRaw                              the given bytes as text, then LF
//   writeBlob                             "%d," count, the bytes, then LF
//   beginGroup                            "[name]" LF; members follow deeper
// Formatted values have no length limit. The writer never checks what it is
// given: a name holding ")", "]" or "}" or a text holding a line feed breaks
// the stream, so callers keep such bytes out. Close groups innermost first,
// through the Group scope returned by beginGroup or with endGroup.
//
//   zq::IO::Writer w;
//   { auto g = w.beginGroup("unit"); w.writeText("name", "%s", "model"); }
//   // w.out == "[unit]\n (name)model\n"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/IONode.h"

namespace zq::IO {

class Writer {
public:
    // Ends one group of the writer when it goes out of scope.
    class Group {
    public:
        explicit Group(Writer* w) : writer(w) {}
        Group(Group&& o) noexcept : writer(o.writer) { o.writer = nullptr; }
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;
        Group& operator=(Group&&) = delete;
        ~Group() {
            if (writer) writer->endGroup();
        }

    private:
        Writer* writer;
    };

    std::string path;
    std::string out;
    std::vector<std::string> groups;

    void writeHeader(std::string_view name, Node::Kind kind);
    void writeText(std::string_view name, const char* format, const char* text);
    void writeValue(std::string_view name, const char* format, const int* value);
    void writeValue(std::string_view name, const char* format, const char* value);
    void writeArray(std::string_view name, const char* format, const int* values, int count);
    void writeArray(std::string_view name, const char* format, const float* values, int count);
    void writeRaw(std::string_view name, std::string_view bytes);
    void writeBlob(std::string_view name, const void* bytes, int count);
    [[nodiscard]] Group beginGroup(std::string_view name);
    void endGroup();
    void append(const void* bytes, int n);

private:
    void appendFormatted(const char* format, ...);
};

}  // namespace zq::IO
