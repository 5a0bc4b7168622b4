// Feeds arbitrary "bin0" and "bin1" payloads to the voxel codec's reader.
//   bytes 0-2: layer size (1..40 per axis), byte 3: version and whether bin1
//   is present, bytes 4-5: where bin0 ends; the rest are the two payloads.
#include <cstdint>
#include <string_view>

#include "document/IOError.h"
#include "document/VoxelCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int layer[3] = {1 + data[0] % 40, 1 + data[1] % 40, 1 + data[2] % 40};
    static const char* const versions[4] = {"0.1", "0.2", "0.3", "1.0"};
    const std::string_view version = versions[data[3] & 3];
    const bool hasBin1 = (data[3] & 4) == 0;
    const size_t rest = size - 6;
    const size_t split = rest ? (size_t(data[4]) | size_t(data[5]) << 8) % (rest + 1) : 0;
    const char* p = reinterpret_cast<const char*>(data + 6);
    const std::string_view bin0(p, split), bin1(p + split, rest - split);
    zq::Mem3<signed char> state;
    zq::Mem3<short> color;
    try {
        readLayerPayloads(state, color, layer, version, &bin0, hasBin1 ? &bin1 : nullptr);
    } catch (const zq::IO::Error&) {
    }
    return 0;
}
