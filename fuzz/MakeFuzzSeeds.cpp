// Writes the seed corpora of the fuzz targets from documents made here:
//   MakeFuzzSeeds <project corpus dir> <vox corpus dir> [<codec corpus dir> <code corpus dir>
//                 [<picture corpus dir>]]
#include <cstdio>
#include <string>

#include "document/IOWriter.h"
#include "document/ProjectWriter.h"
#include "document/VoxelCodec.h"
#include "support/PictureFiles.h"
#include "support/SampleStage.h"

namespace {

bool put(const std::string& dir, const std::string& name, const std::string& bytes) {
    return support::writeFileBytes(dir + "/" + name, bytes);
}

std::string document(const Stage& s) {
    zq::IO::Writer w;
    writeDocument(w, s);
    return w.out;
}

// The same document under another version.
std::string withVersion(std::string doc, const char* version) { return doc.replace(6, 3, version); }

// Seeds of VoxelCodecFuzz: real payloads of a few grids behind its header
// (size, version "1.0" with bin1, the end of bin0).
bool putCodecSeeds(const std::string& dir) {
    // Each put stands to the right of &=, so it runs even after an earlier failure and one bad
    // write does not keep later seeds from being made.
    bool ok = true;
    const int sizes[3][3] = {{1, 1, 1}, {9, 8, 3}, {16, 16, 16}};
    for (int k = 0; k < 3; ++k) {
        const int* s = sizes[k];
        zq::Mem3<signed char> state;
        zq::Mem3<short> color;
        state.resize(3, s, nullptr);
        color.resize(3, s, nullptr);
        for (int i = 0; i < state.count(); ++i) {
            // 7i + k leaves the same remainder by 3 as i + k, so one cell in three is -127: cells
            // 2, 5, 8 for k = 1 and cells 1, 4, 7 for k = 2.
            state.data[i] = (i * 7 + k) % 3 ? 127 : -127;
            // 13 shares no factor with 200 or 5, so the 4,096 cells of the last grid use every
            // colour from 0 to 199.
            color.data[i] = short((i * 13) % (k == 2 ? 200 : 5));
        }
        zq::Mem1<unsigned char> bin0, bin1;
        // A grid that does not encode as Stored is left out without clearing ok, so the run can
        // still succeed with fewer files.
        if (writeLayerEntries(state, color, bin0, bin1) != LayerEncode::Stored) continue;
        std::string seed;
        // The target computes 1 + byte % 40, so a side of 16 is stored as 15.
        seed += char(s[0] - 1);
        seed += char(s[1] - 1);
        seed += char(s[2] - 1);
        // The low two bits pick entry 3 of the target's version list, and the clear bit of value 4
        // says that bin1 is present.
        seed += char(3);
        // Low byte first, as the target reads it; two bytes hold the split only while bin0 is
        // shorter than 65,536 bytes.
        seed += char(bin0.count() & 255);
        seed += char(bin0.count() >> 8);
        seed.append(reinterpret_cast<const char*>(bin0.data), size_t(bin0.count()));
        seed.append(reinterpret_cast<const char*>(bin1.data), size_t(bin1.count()));
        ok &= put(dir, "grid" + std::to_string(k) + ".bin", seed);
    }
    return ok;
}

// Seeds of CodeDecodeFuzz: the code of lengths 2, 1, 3, 3 with escape 3 and
// 8-bit raw fields, over a short stream that holds one back reference.
bool putCodeSeeds(const std::string& dir) {
    std::string seed;
    seed += char(3);  // four symbols
    seed += std::string("\x02\x01\x03\x03", 4);
    seed += char(8);
    seed += char(8);
    // The length is given because the stream holds a zero byte, at which a plain C string would
    // end after three bytes.
    seed += std::string("\x52\x01\x07\x00\x3c\x15", 6);
    return put(dir, "short.bin", seed);
}

// Seeds of PictureReaderFuzz: every PNG layout, each kind of JPEG and the
// BMP layouts, small.
bool putPictureSeeds(const std::string& dir) {
    bool ok = true;
    int k = 0;
    for (const support::PngSpec& spec : support::allPngSpecs())
        ok &= put(dir, "png" + std::to_string(k++) + ".png", support::pngPicture(spec, 9, 7).bytes);
    const support::JpegKind kinds[] = {support::JpegKind::Baseline, support::JpegKind::Progressive,
                                       support::JpegKind::Grey, support::JpegKind::Cmyk};
    for (support::JpegKind kind : kinds)
        ok &= put(dir, "jpeg" + std::to_string(int(kind)) + ".jpg", support::jpegPicture(kind, 19, 11, 75).bytes);
    // A Huffman table that claims more codes than a table holds.
    std::string bogus = support::jpegPicture(support::JpegKind::Baseline, 19, 11, 75).bytes;
    const size_t dht = bogus.find("\xFF\xC4");
    // The 16 code counts follow the marker (2 bytes), the segment length (2) and the table id (1),
    // so they lie at dht + 5 to dht + 20.
    if (dht != std::string::npos && dht + 21 < bogus.size())
        for (int i = 0; i < 16; ++i) bogus[dht + 5 + i] = '\xFF';
    ok &= put(dir, "bogus-huffman.jpg", bogus);
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (bool topDown : {false, true})
            ok &= put(dir, "bmp" + std::to_string(bits) + (topDown ? "t" : "") + ".bmp",
                      support::bmpPicture(bits, 7, 5, topDown).bytes);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name counts as one; the codec and code folders come as a pair, and the picture
    // folder only after them.
    if (argc != 3 && argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s <project corpus> <vox corpus> [<codec corpus> <code corpus> [<picture corpus>]]\n",
                     argv[0]);
        return 2;
    }
    const std::string zvr = argv[1], vox = argv[2];
    bool ok = true;

    Stage small;
    Unit& u = **small.currentUnit();
    const int one[3] = {3, 2, 1};
    u.layers.data[0]->clear(one);
    u.layers.data[0]->state.data[1] = 127;
    u.layers.data[0]->color.data[1] = 7;
    u.skeleton.initialized = 1;
    Bone* b = u.skeleton.root.addChild(zq::Vec3(0, 1, 0), zq::Vec3(0, 2, 0), "b");
    Bone::IK ik;
    b->ik.append(&ik, 1);
    const int ref = 0;
    b->refs.append(&ref, 1);
    small.insertLayout(-1);
    small.layout(0)->unit = small.units.data[0];
    const std::string smallDoc = document(small);

    ok &= put(zvr, "default.zvr", document(Stage()));
    ok &= put(zvr, "small.zvr", smallDoc);
    // Only the three characters after (.zvr) change, so the body stays as the writer laid it out
    // for its own version.
    ok &= put(zvr, "small-0.1.zvr", withVersion(smallDoc, "0.1"));
    ok &= put(zvr, "small-0.2.zvr", withVersion(smallDoc, "0.2"));
    ok &= put(zvr, "small-0.3.zvr", withVersion(smallDoc, "0.3"));
    // In the braced entries the number before the comma is the byte count of the data after it: 6
    // for two colours of three bytes, 36 for the letters and digits.
    ok &= put(zvr, "group-palette.zvr",
              "(.zvr)0.2\n[unit]\n (name)u\n (size)2,2,2\n [palette]\n  (size)2\n  {cols}6,\x01\x02\x03\x04\x05\x06\n"
              " [model]\n  (name)a\n  {trns}36,abcdefghijklmnopqrstuvwxyz0123456789\n");
    ok &= put(zvr, "sample.zvr", document(support::makeSampleStage()));

    const auto bytes = [](const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); };
    ok &= put(vox, "one.vox", bytes(support::makeVox({{{3, 5, 10}, {1, 2, 3, 200, 0, 4, 9, 7}}})));
    ok &= put(vox, "three.vox",
              bytes(support::makeVox({{{1, 1, 1}, {0, 0, 0, 0}}, {{9, 2, 1}, {8, 1, 0, 20}}, {{2, 2, 17}, {1, 1, 16, 30}}})));
    ok &= put(vox, "no-rgba.vox", bytes(support::makeVox({{{2, 2, 2}, {0, 0, 0, 1}}}, false)));
    // The && skips the code seeds when a codec seed could not be written.
    if (argc >= 5) ok &= putCodecSeeds(argv[3]) && putCodeSeeds(argv[4]);
    if (argc == 6) ok &= putPictureSeeds(argv[5]);
    return ok ? 0 : 1;
}
