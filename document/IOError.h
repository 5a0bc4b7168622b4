// IOError.h - the error raised by the project-file readers.
//
// Three kinds travel through it, told apart by their text:
//   "zqio:format error\n"   the container's bytes are malformed; the text is
//                           printed on standard output before it is raised
//   "zqio:convert error\n"  an entry is of the wrong kind, lacks items, or its
//                           contents cannot be decoded; nothing is printed
//   "zqio:limit error\n"    the document is well formed but holds more than the
//                           editor can (layer size, layers, bones) or more
//                           than the document budget allows, in which case
//                           it carries the bytes found needed, or a layer
//                           larger than a layer may be, in which case it
//                           carries that size; nothing is printed
// Only the load entry point catches it; a read that raised it left nothing
// usable behind, so the caller drops whatever it was filling.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace zq::IO {

class Error : public std::runtime_error {
public:
    static constexpr const char* formatText = "zqio:format error\n";
    static constexpr const char* convertText = "zqio:convert error\n";
    static constexpr const char* limitText = "zqio:limit error\n";

    explicit Error(const char* text) : std::runtime_error(text) {}

    bool isFormat() const;
    bool isLimit() const;
    // The bytes a document was found to need when the budget refused it
    // (at least that much); 0 for every other error.
    int64_t needed() const { return needed_; }
    // The size of a layer beyond a layer's limits that raised it; all 0 for
    // every other error.
    const int* layerSize() const { return layerSize_; }

    // Prints the format error's text on standard output.
    static void printFormat();
    // Prints the format error's text on standard output, then raises it.
    [[noreturn]] static void raiseFormat();
    [[noreturn]] static void raiseConvert();
    [[noreturn]] static void raiseLimit();
    // The limit error of a document that needs at least `needed` bytes,
    // more than the budget allows.
    [[noreturn]] static void raiseBudget(int64_t needed);
    // The limit error of a layer of the given size, beyond a layer's limits.
    [[noreturn]] static void raiseLayerSize(const int size[3]);

private:
    int64_t needed_ = 0;
    int layerSize_[3] = {0, 0, 0};
};

}  // namespace zq::IO
