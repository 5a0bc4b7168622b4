// VoxelCodecBench - speed and size of the layer codec against zlib level 6.
//
// Two sets: twenty 48^3 layers of filled shapes (one per layer, colours in a
// few bands) and one 192^3 filled sphere. Throughput counts raw grid bytes:
// one state byte and two colour bytes per voxel, the bytes zlib is given.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "document/VoxelCodec.h"

namespace {

struct Layer {
    int size[3];
    zq::Mem3<char> state;
    zq::Mem3<short> color;
};

using Shape = std::function<bool(double x, double y, double z)>;  // coordinates in -1..1

std::unique_ptr<Layer> makeLayer(int n, const Shape& inside, int colours, int bandHeight) {
    auto layer = std::make_unique<Layer>();
    for (int a = 0; a < 3; ++a) layer->size[a] = n;
    layer->state.resize(3, layer->size, nullptr);
    layer->color.resize(3, layer->size, nullptr);
    int i = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x, ++i) {
                const auto c = [n](int v) { return (v + 0.5) / n * 2.0 - 1.0; };
                const bool solid = inside(c(x), c(y), c(z));
                layer->state.data[i] = solid ? 127 : -127;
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
    for (int i = 0; i < 20; ++i) layers.push_back(makeLayer(48, shapes[size_t(i % 10)], 1 + i % 5, 4 + i % 7));
    return layers;
}

std::vector<std::unique_ptr<Layer>> makeSphere() {
    std::vector<std::unique_ptr<Layer>> layers;
    layers.push_back(makeLayer(192, [](double x, double y, double z) { return x * x + y * y + z * z <= 0.96; }, 12, 16));
    return layers;
}

const std::vector<std::unique_ptr<Layer>>& shapeSet() {
    static const auto set = makeShapes();
    return set;
}
const std::vector<std::unique_ptr<Layer>>& sphereSet() {
    static const auto set = makeSphere();
    return set;
}

// The grid bytes as they are held in memory: states, then colours.
std::vector<unsigned char> rawBytes(const Layer& l) {
    const size_t n = size_t(l.state.count());
    std::vector<unsigned char> raw(3 * n);
    std::memcpy(raw.data(), l.state.data, n);
    std::memcpy(raw.data() + n, l.color.data, 2 * n);
    return raw;
}

int64_t rawSize(const std::vector<std::unique_ptr<Layer>>& set) {
    int64_t n = 0;
    for (const auto& l : set) n += 3 * int64_t(l->state.count());
    return n;
}

void encodeCodec(benchmark::State& st, const std::vector<std::unique_ptr<Layer>>& set) {
    zq::Mem1<unsigned char> b0, b1;
    int64_t packed = 0;
    for (auto _ : st) {
        packed = 0;
        for (const auto& l : set) {
            if (writeLayerEntries(l->state, l->color, b0, b1) == LayerEncode::Unencodable) st.SkipWithError("unencodable");
            packed += b0.count() + b1.count();
        }
        benchmark::DoNotOptimize(b0.data);
    }
    st.SetBytesProcessed(st.iterations() * rawSize(set));
    st.counters["packed_bytes"] = double(packed);
}

void decodeCodec(benchmark::State& st, const std::vector<std::unique_ptr<Layer>>& set) {
    std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> entries;
    for (const auto& l : set) {
        zq::Mem1<unsigned char> b0, b1;
        writeLayerEntries(l->state, l->color, b0, b1);
        entries.emplace_back(std::vector<unsigned char>(b0.data, b0.data + b0.count()),
                             std::vector<unsigned char>(b1.data, b1.data + b1.count()));
    }
    Layer out;
    for (auto _ : st) {
        for (size_t i = 0; i < set.size(); ++i) {
            const std::string_view p0(reinterpret_cast<const char*>(entries[i].first.data()), entries[i].first.size());
            const std::string_view p1(reinterpret_cast<const char*>(entries[i].second.data()), entries[i].second.size());
            readLayerPayloads(out.state, out.color, set[i]->size, "1.0", &p0, &p1);
        }
        benchmark::DoNotOptimize(out.state.data);
    }
    st.SetBytesProcessed(st.iterations() * rawSize(set));
}

void encodeZlib(benchmark::State& st, const std::vector<std::unique_ptr<Layer>>& set) {
    std::vector<unsigned char> out;
    int64_t packed = 0;
    for (auto _ : st) {
        packed = 0;
        for (const auto& l : set) {
            // Gathering the grid bytes is part of the work a file writer would do.
            const std::vector<unsigned char> raw = rawBytes(*l);
            uLongf n = compressBound(raw.size());
            out.resize(n);
            if (compress2(out.data(), &n, raw.data(), raw.size(), 6) != Z_OK) st.SkipWithError("zlib");
            packed += int64_t(n);
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(st.iterations() * rawSize(set));
    st.counters["packed_bytes"] = double(packed);
}

void decodeZlib(benchmark::State& st, const std::vector<std::unique_ptr<Layer>>& set) {
    std::vector<std::vector<unsigned char>> packed;
    for (const auto& l : set) {
        const std::vector<unsigned char> raw = rawBytes(*l);
        uLongf n = compressBound(raw.size());
        std::vector<unsigned char> out(n);
        compress2(out.data(), &n, raw.data(), raw.size(), 6);
        out.resize(n);
        packed.push_back(std::move(out));
    }
    Layer out;
    for (auto _ : st) {
        for (size_t i = 0; i < set.size(); ++i) {
            // Unpacked straight into the two grids, as a reader would.
            out.state.resize(3, set[i]->size, nullptr);
            out.color.resize(3, set[i]->size, nullptr);
            const size_t n = size_t(out.state.count());
            std::vector<unsigned char> raw(3 * n);
            uLongf len = raw.size();
            if (uncompress(raw.data(), &len, packed[i].data(), packed[i].size()) != Z_OK) st.SkipWithError("zlib");
            std::memcpy(out.state.data, raw.data(), n);
            std::memcpy(out.color.data, raw.data() + n, 2 * n);
        }
        benchmark::DoNotOptimize(out.state.data);
    }
    st.SetBytesProcessed(st.iterations() * rawSize(set));
}

void BM_CodecEncodeShapes48(benchmark::State& st) { encodeCodec(st, shapeSet()); }
void BM_ZlibEncodeShapes48(benchmark::State& st) { encodeZlib(st, shapeSet()); }
void BM_CodecDecodeShapes48(benchmark::State& st) { decodeCodec(st, shapeSet()); }
void BM_ZlibDecodeShapes48(benchmark::State& st) { decodeZlib(st, shapeSet()); }
void BM_CodecEncodeSphere192(benchmark::State& st) { encodeCodec(st, sphereSet()); }
void BM_ZlibEncodeSphere192(benchmark::State& st) { encodeZlib(st, sphereSet()); }
void BM_CodecDecodeSphere192(benchmark::State& st) { decodeCodec(st, sphereSet()); }
void BM_ZlibDecodeSphere192(benchmark::State& st) { decodeZlib(st, sphereSet()); }

}  // namespace

BENCHMARK(BM_CodecEncodeShapes48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibEncodeShapes48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecDecodeShapes48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecodeShapes48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecEncodeSphere192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibEncodeSphere192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecDecodeSphere192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecodeSphere192)->Unit(benchmark::kMillisecond);
