/*
 * Raises the three kinds of reader error and tells them apart again by comparing their text.
 */
#include "document/IOError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zq::IO {

bool Error::isFormat() const { return std::strcmp(what(), formatText) == 0; }

bool Error::isLimit() const { return std::strcmp(what(), limitText) == 0; }

void Error::printFormat() {
    std::printf("%s", formatText);
    std::fflush(stdout);
}

void Error::raiseFormat() {
    printFormat();
    throw Error(formatText);
}

void Error::raiseConvert() { throw Error(convertText); }

void Error::raiseLimit() { throw Error(limitText); }

void Error::raiseBudget(int64_t needed) {
    // The detail must be set before the throw, which copies e; the text stays the plain limit
    // text, so isLimit holds here too.
    Error e(limitText);
    e.needed_ = needed;
    throw e;
}

void Error::raiseLayerSize(const int size[3]) {
    Error e(limitText);
    std::copy(size, size + 3, e.layerSize_);
    throw e;
}

}  // namespace zq::IO
