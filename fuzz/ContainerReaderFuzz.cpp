// Feeds arbitrary bytes to the tagged container's parser.
#include <cstdint>

#include "document/IOError.h"
#include "document/IOReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zq::IO::Reader reader;
    reader.buffer.assign(data, data + size);
    try {
        reader.parse();
    } catch (const zq::IO::Error&) {
    }
    return 0;
}
