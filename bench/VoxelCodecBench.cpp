// VoxelCodecBench - speed and size of the layer codec against zlib level 6.
//
// Two sets: twenty 48^3 layers of filled shapes (one per layer, colours in a
// few bands) and one 192^3 filled sphere. Both sides do the same work: encode
// takes the two grids (one state byte and two colour bytes per voxel) and
// gives packed bytes; decode takes packed bytes and fills the two grids. Both
// round trips are checked before timing. The sides run in alternation
// (Interleave.h): read the medians and quartiles of "codec" and "zlib" and
// the ratio "zlib/codec" (above 1: the codec is faster).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Interleave.h"
#include "document/VoxelCodec.h"

namespace {

// Index i names the same voxel in both grids. The decode benchmark passes one Layer to each read
// in turn, so its grids change content from layer to layer.
struct Layer {
    int size[3];
    zq::Mem3<char> state;
    zq::Mem3<short> color;
};

using Shape = std::function<bool(double x, double y, double z)>;  // coordinates in -1..1

// Fills both grids in one pass with x running fastest and z slowest, so the running index i needs
// no multiplication. colours and bandHeight must not be 0, since both are divisors.
std::unique_ptr<Layer> makeLayer(int n, const Shape& inside, int colours, int bandHeight) {
    auto layer = std::make_unique<Layer>();
    for (int a = 0; a < 3; ++a) layer->size[a] = n;
    layer->state.resize(3, layer->size, nullptr);
    layer->color.resize(3, layer->size, nullptr);
    int i = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x, ++i) {
                // Maps a voxel index to the coordinate of its centre: with n = 48, index 0 gives
                // about -0.979 and index 47 about 0.979, so the shape is sampled symmetrically
                // about 0.
                const auto c = [n](int v) { return (v + 0.5) / n * 2.0 - 1.0; };
                const bool solid = inside(c(x), c(y), c(z));
                layer->state.data[i] = solid ? 127 : -127;
                // Bands are slabs along z and colours repeat in turn: with bandHeight 4 and 3
                // colours, z = 13 lies in band 3 and gets colour 0. Empty voxels get -1, which no
                // band yields.
                layer->color.data[i] = short(solid ? (z / bandHeight) % colours : -1);
            }
    return layer;
}

std::vector<std::unique_ptr<Layer>> makeShapes() {
    const std::vector<Shape> shapes = {
        [](double x, double y, double z) { return x * x + y * y + z * z <= 0.8; },
        [](double x, double y, double z) { return std::fabs(x) < 0.6 && std::fabs(y) < 0.6 && std::fabs(z) < 0.6; },
        [](double x, double y, double z) { return x * x + y * y <= 0.5 && std::fabs(z) < 0.8; },
        [](double x, double y, double z) { return std::sqrt(x * x + y * y) <= 0.8 * (1 - (z + 1) / 2); },
        [](double x, double y, double z) {
            // A ring around the z axis: q is the distance from a circle of radius 0.6, and the
            // tube's radius is the root of 0.06, about 0.245.
            const double q = std::sqrt(x * x + y * y) - 0.6;
            return q * q + z * z <= 0.06;
        },
        [](double x, double y, double z) { return std::fabs(x) + std::fabs(y) <= 0.9 * (1 - (z + 1) / 2); },
        [](double x, double y, double z) { return x * x / 0.8 + y * y / 0.3 + z * z / 0.5 <= 1; },
        [](double x, double y, double z) { return z < -0.2 || (x * x + y * y < 0.1); },
        [](double x, double y, double z) { return std::fabs(x) < 0.9 && std::fabs(y) < 0.2 && std::fabs(z) < 0.9; },
        [](double x, double y, double z) { return std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) < 0.9 && x * x + y * y + z * z > 0.7; },
    };
    std::vector<std::unique_ptr<Layer>> layers;
    // Layers i and i + 10 share the shape and the colour count but not the band height: 1 and 11
    // both have two colours, in bands of 5 and 8 slices.
    for (int i = 0; i < 20; ++i) layers.push_back(makeLayer(48, shapes[size_t(i % 10)], 1 + i % 5, 4 + i % 7));
    return layers;
}

std::vector<std::unique_ptr<Layer>> makeSphere() {
    std::vector<std::unique_ptr<Layer>> layers;
    // 192 slices in bands of 16 make 12 bands, so with 12 colours no colour comes back in a second
    // band.
    layers.push_back(makeLayer(192, [](double x, double y, double z) { return x * x + y * y + z * z <= 0.96; }, 12, 16));
    return layers;
}

const std::vector<std::unique_ptr<Layer>>& shapeSet() {
    // Built on the first call and then shared, so the encode and decode benchmarks work on the
    // same layers and repeated runs don't make them again.
    static const auto set = makeShapes();
    return set;
}
const std::vector<std::unique_ptr<Layer>>& sphereSet() {
    static const auto set = makeSphere();
    return set;
}

int64_t rawSize(const std::vector<std::unique_ptr<Layer>>& set) {
    int64_t n = 0;
    // One state byte and two colour bytes per voxel: a 48^3 layer has 110,592 voxels and so
    // 331,776 raw bytes.
    for (const auto& l : set) n += 3 * int64_t(l->state.count());
    return n;
}

// The counts are compared first so that memcmp never reads past the smaller state grid. Each color
// grid is taken to have as many voxels as its state grid.
bool sameGrids(const Layer& a, const Layer& b) {
    const size_t n = size_t(a.state.count());
    return size_t(b.state.count()) == n && std::memcmp(a.state.data, b.state.data, n) == 0 &&
           std::memcmp(a.color.data, b.color.data, 2 * n) == 0;
}

// zlib at its best for this job: one stream reset per layer, the two grids
// fed straight from memory and unpacked straight into place, output buffers
// reused. The codec gets the grids and gives them back the same way.
class Zlib {
public:
    Zlib() {
        deflateInit(&def, 6);
        inflateInit(&inf);
    }
    ~Zlib() {
        deflateEnd(&def);
        inflateEnd(&inf);
    }
    // A copy would hold the same zlib internals, and both destructors would then end the same
    // streams.
    Zlib(const Zlib&) = delete;
    Zlib& operator=(const Zlib&) = delete;

    // The state bytes, then the colour bytes, into out (sized by the caller).
    size_t pack(const Layer& l, std::vector<unsigned char>& out) {
        // Starts a new stream but keeps the memory and the level from deflateInit, so allocation
        // isn't part of each layer's cost.
        deflateReset(&def);
        const size_t n = size_t(l.state.count());
        def.next_out = out.data();
        def.avail_out = uInt(out.size());
        def.next_in = reinterpret_cast<Bytef*>(l.state.data);
        def.avail_in = uInt(n);
        // This call has to take in all n state bytes, because next_in is pointed at the colours
        // right after it. The caller's compressBound-sized buffer leaves room for that.
        deflate(&def, Z_NO_FLUSH);
        def.next_in = reinterpret_cast<Bytef*>(l.color.data);
        def.avail_in = uInt(2 * n);
        // Z_STREAM_END means that the whole stream fitted into out. A return of 0 stands for
        // failure, as a finished stream is never empty.
        if (deflate(&def, Z_FINISH) != Z_STREAM_END) return 0;
        return out.size() - def.avail_out;
    }

    // Sizes the grids as the codec's reader does and inflates into them.
    bool unpack(const std::vector<unsigned char>& packed, const int size[3], Layer& l) {
        l.state.resize(3, size, nullptr);
        l.color.resize(3, size, nullptr);
        const size_t n = size_t(l.state.count());
        inflateReset(&inf);
        // The cast is there for the type of next_in only; inflate reads its input and doesn't
        // write to it.
        inf.next_in = const_cast<Bytef*>(packed.data());
        inf.avail_in = uInt(packed.size());
        inf.next_out = reinterpret_cast<Bytef*>(l.state.data);
        inf.avail_out = uInt(n);
        // Output stops exactly where the state bytes end. The stream must still be open then
        // (Z_OK), since the colours follow, and space left over would mean that the input ran out
        // early.
        if (inflate(&inf, Z_SYNC_FLUSH) != Z_OK || inf.avail_out != 0) return false;
        inf.next_out = reinterpret_cast<Bytef*>(l.color.data);
        inf.avail_out = uInt(2 * n);
        // Reaching the stream's end also means that zlib's checksum over both grids matched, and a
        // full output shows that no colour bytes are lacking.
        return inflate(&inf, Z_FINISH) == Z_STREAM_END && inf.avail_out == 0;
    }

private:
    // Zeroed so that the init calls find null allocator hooks and use zlib's default ones.
    z_stream def{};
    z_stream inf{};
};

void encode(benchmark::State& st, const std::vector<std::unique_ptr<Layer>>& set) {
    zq::Mem1<unsigned char> b0, b1;
    Zlib zlib;
    // Sized from the first layer alone, which is enough because the layers within a set all have
    // the same size.
    std::vector<unsigned char> out(compressBound(uLong(3 * set.front()->state.count())) + 64);
    int64_t codecBytes = 0, zlibBytes = 0;
    bench::interleave(st, {{"codec",
                            [&] {
                                // Set back on each run, so the counter ends up with the bytes of
                                // one pass over the set and not a sum over all passes.
                                codecBytes = 0;
                                for (const auto& l : set) {
                                    // SkipWithError only marks the run as failed; the loop still
                                    // goes on through the remaining layers.
                                    if (writeLayerEntries(l->state, l->color, b0, b1) == LayerEncode::Unencodable)
                                        st.SkipWithError("unencodable");
                                    codecBytes += b0.count() + b1.count();
                                }
                                benchmark::DoNotOptimize(b0.data);
                            }},
                           {"zlib", [&] {
                                zlibBytes = 0;
                                for (const auto& l : set) zlibBytes += int64_t(zlib.pack(*l, out));
                                benchmark::DoNotOptimize(out.data());
                            }}});
    st.counters["codec_bytes"] = double(codecBytes);
    st.counters["zlib_bytes"] = double(zlibBytes);
    st.counters["raw_bytes"] = double(rawSize(set));
}

void decode(benchmark::State& st, const std::vector<std::unique_ptr<Layer>>& set) {
    // Both sides' inputs, made and checked before the loop.
    Zlib zlib;
    // One pair per layer with the two payloads of writeLayerEntries, copied out because b0 and b1
    // end with each turn of the loop.
    std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> entries;
    std::vector<std::vector<unsigned char>> packed;
    Layer out;
    for (const auto& l : set) {
        zq::Mem1<unsigned char> b0, b1;
        writeLayerEntries(l->state, l->color, b0, b1);
        entries.emplace_back(std::vector<unsigned char>(b0.data, b0.data + b0.count()),
                             std::vector<unsigned char>(b1.data, b1.data + b1.count()));
        std::vector<unsigned char> z(compressBound(uLong(3 * l->state.count())) + 64);
        // pack sees the vector at full size, then it is cut to the bytes written, since unpack
        // takes packed.size() as the input length. A failed pack leaves it empty, and the round
        // trip check below reports that.
        z.resize(zlib.pack(*l, z));
        packed.push_back(std::move(z));
    }
    const auto codecRead = [&](size_t i) {
        // The views point into entries without copying, so entries must stay unchanged while
        // codecRead is in use.
        const std::string_view p0(reinterpret_cast<const char*>(entries[i].first.data()), entries[i].first.size());
        const std::string_view p1(reinterpret_cast<const char*>(entries[i].second.data()), entries[i].second.size());
        readLayerPayloads(out.state, out.color, set[i]->size, "1.0", &p0, &p1);
    };
    for (size_t i = 0; i < set.size(); ++i) {
        codecRead(i);
        if (!sameGrids(out, *set[i])) st.SkipWithError("codec round trip differs");
        // out still holds the codec's result here, so comparing grids alone could pass on old
        // data; unpack's own result is tested first to show that every byte was written anew.
        if (!zlib.unpack(packed[i], set[i]->size, out) || !sameGrids(out, *set[i])) st.SkipWithError("zlib round trip differs");
    }
    bench::interleave(st, {{"codec",
                            [&] {
                                for (size_t i = 0; i < set.size(); ++i) codecRead(i);
                                benchmark::DoNotOptimize(out.state.data);
                            }},
                           {"zlib", [&] {
                                for (size_t i = 0; i < set.size(); ++i) zlib.unpack(packed[i], set[i]->size, out);
                                benchmark::DoNotOptimize(out.state.data);
                            }}});
}

void BM_EncodeShapes48(benchmark::State& st) { encode(st, shapeSet()); }
void BM_DecodeShapes48(benchmark::State& st) { decode(st, shapeSet()); }
void BM_EncodeSphere192(benchmark::State& st) { encode(st, sphereSet()); }
void BM_DecodeSphere192(benchmark::State& st) { decode(st, sphereSet()); }

}  // namespace

// With manual time the library counts the seconds reported to it, not its own clock, towards the
// two-second minimum.
BENCHMARK(BM_EncodeShapes48)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeShapes48)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSphere192)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSphere192)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
