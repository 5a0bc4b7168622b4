// Feeds arbitrary bytes to the VOX import.
#include <cstdint>
#include <vector>

#include "document/VoxImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    Stage stage;
    importVoxBytes(bytes, stage);
    return 0;
}
