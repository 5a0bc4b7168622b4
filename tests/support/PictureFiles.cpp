/*
 * Builds PNG, JPEG and BMP files in memory from fixed formulas, together with the pixels a reader
 * should get from them. Each builder computes a sample once and uses it twice, packed into the
 * file's layout and turned into the expected RGBA colour, so the two cannot drift apart. PNG and
 * BMP share the sample pattern and the palette, while JPEG has a smooth pattern of its own because
 * its coding is lossy. Nothing is random, so equal arguments give equal pictures.
 */
#include "support/PictureFiles.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include <jpeglib.h>
#include <png.h>

namespace support {

namespace {

// ---- PNG -------------------------------------------------------------------

void appendPng(png_structp png, png_bytep data, size_t n) {
    // The io pointer is the string given to png_set_write_fn, so the file grows there piece by
    // piece.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void flushPng(png_structp) {}

// A sample of channel c at (x, y), below 2^depth (16-bit: the high byte's pattern).
int sample(int x, int y, int c, int depth) {
    // At (1, 2) in channel 0 this is 37 + 182 + 14 = 233; at 4 bits the mask leaves 9, which
    // widen() turns into 9 * 17 = 153.
    const int v = x * 37 + y * 91 + c * 59 + x * y * 7;
    return depth >= 8 ? v & 255 : v & ((1 << depth) - 1);
}

// An 8-bit sample as a reader shows a sample of `depth` bits.
int widen(int v, int depth) { return depth >= 8 ? v : v * (255 / ((1 << depth) - 1)); }

zq::Col4 paletteEntry(int i, bool withAlpha) {
    // The casts wrap modulo 256: entry 4 is (212, 148, 20), with alpha 284 & 255 = 28. Odd entries
    // stay opaque, so a palette with alphas mixes both kinds.
    return {(unsigned char)(i * 53), (unsigned char)(i * 101), (unsigned char)(i * 197),
            (unsigned char)(withAlpha && i % 2 == 0 ? (i * 71) & 255 : 255)};
}

// Writes the rows (libpng calls back through longjmp on an error; nothing
// here needs a destructor run).
bool writePng(png_structp png, png_infop info, std::string* out, const PngSpec& s, int w, int h, png_colorp palette,
              int paletteSize, png_bytep alphas, png_color_16p colour, png_bytepp rows) {
    // An error in a later libpng call jumps back here and returns false. The caller's vectors live
    // outside this function, so the jump skips none of their destructors. Bytes already appended
    // stay in `out` for the caller to clear.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendPng, flushPng);
    png_set_IHDR(png, info, w, h, s.bitDepth, s.colorType, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, paletteSize);
    // libpng takes the alphas for a palette picture and the single colour for the other types, so
    // both can be passed. The palette has to be set before this.
    if (s.transparentColour) png_set_tRNS(png, info, alphas, paletteSize, colour);
    png_write_info(png, info);
    // Runs the Adam7 passes itself when interlacing is set, which is why it needs all rows at
    // once.
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// ---- JPEG ------------------------------------------------------------------

unsigned char blend255(unsigned x, unsigned y) {
    // Gives x * y / 255 rounded, without a division: 200 and 255 make 51128, plus 199 is 51327,
    // and the shift leaves 200.
    const unsigned t = x * y + 128;
    return (unsigned char)((t + (t >> 8)) >> 8);
}

unsigned char smooth(int x, int y, int c) {
    // The two waves add up to at most 110 around 128, so values stay within 18 to 238, clear of
    // the ends where coding errors would be clipped. Each channel has its own wavelength.
    const double v = 128 + 90 * std::sin(x / (9.0 + 4 * c) + y / 17.0) + 20 * std::cos((x + 2 * y) / 7.0 + c);
    return (unsigned char)std::lround(std::fmin(255, std::fmax(0, v)));
}

// ---- BMP -------------------------------------------------------------------

void put16(std::string& s, unsigned v) {
    // Low byte first whatever the host's byte order, as BMP wants it.
    s += char(v & 255);
    s += char((v >> 8) & 255);
}
void put32(std::string& s, unsigned v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

}  // namespace

Picture pngPicture(const PngSpec& s, int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    const bool palette = s.colorType == PNG_COLOR_TYPE_PALETTE;
    const int channels = s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : s.colorType == PNG_COLOR_TYPE_RGB     ? 3
                         : s.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                 : 1;
    const int d = s.bitDepth;
    // A full palette for the depth, 16 entries at 4 bits, so every index sample() can give has an
    // entry. The cap keeps the count within the arrays of 256.
    const int paletteSize = palette ? 1 << std::min(d, 8) : 0;
    png_color entries[256];
    png_byte alphas[256];
    for (int i = 0; i < paletteSize; ++i) {
        const zq::Col4 e = paletteEntry(i, s.transparentColour);
        entries[i] = {e.r, e.g, e.b};
        alphas[i] = e.a;
    }
    // The colour made transparent is that of pixel (0, 0), in the file's bits.
    png_color_16 colour = {};
    auto raw = [&](int x, int y, int c) {
        // At 16 bits the low byte varies on its own, so two samples can share the high byte and
        // still differ.
        return d == 16 ? (sample(x, y, c, 8) << 8) | ((x * 13 + y) & 255) : sample(x, y, c, d);
    };
    const int transparent[3] = {raw(0, 0, 0), raw(0, 0, 1), raw(0, 0, 2)};
    colour.gray = png_uint_16(transparent[0]);
    colour.red = png_uint_16(transparent[0]);
    colour.green = png_uint_16(transparent[1]);
    colour.blue = png_uint_16(transparent[2]);

    // Rows are rounded up to whole bytes: 9 pixels of 4 bits are 36 bits, so 5 bytes.
    const size_t rowBytes = (size_t(w) * channels * d + 7) / 8;
    std::vector<png_byte> data(rowBytes * h);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    p.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        png_bytep row = data.data() + rowBytes * y;
        rows[size_t(y)] = row;
        for (int x = 0; x < w; ++x) {
            int shown[4] = {0, 0, 0, 255};
            bool matchesColour = true;
            for (int c = 0; c < channels; ++c) {
                const int v = raw(x, y, c);
                const size_t bit = size_t(x * channels + c) * d;
                if (d == 16) {
                    // PNG stores 16-bit samples high byte first.
                    row[bit / 8] = png_byte(v >> 8);
                    row[bit / 8 + 1] = png_byte(v & 255);
                } else {
                    // Samples fill a byte from its top bit: at 2 bits, pixel 1 starts at bit 2 and
                    // is shifted left by 4. The OR relies on the buffer starting as zeros.
                    row[bit / 8] |= png_byte(v << (8 - d - int(bit % 8)));
                }
                // Compares the full file value, so a 16-bit pixel that differs only in its low
                // byte stays opaque although it shows the same colour.
                matchesColour &= c < 3 && v == transparent[c];
                // A palette index must stay as it is to look up its entry; other samples are
                // widened to 8 bits, from the high byte at 16.
                shown[c] = palette ? v : widen(d == 16 ? v >> 8 : v, d);
            }
            zq::Col4 px;
            if (palette) {
                px = paletteEntry(shown[0], s.transparentColour);
            } else if (channels <= 2) {
                px = {(unsigned char)shown[0], (unsigned char)shown[0], (unsigned char)shown[0],
                      (unsigned char)(channels == 2 ? shown[1] : 255)};
            } else {
                px = {(unsigned char)shown[0], (unsigned char)shown[1], (unsigned char)shown[2],
                      (unsigned char)(channels == 4 ? shown[3] : 255)};
            }
            if (!palette && s.transparentColour && matchesColour) px.a = 0;
            p.pixels[size_t(y) * w + x] = px;
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = writePng(png, info, &p.bytes, s, w, h, entries, paletteSize, alphas, &colour, rows.data());
    png_destroy_write_struct(&png, &info);
    // Empty bytes tell the caller that writing failed; the expected pixels are filled in all the
    // same.
    if (!ok) p.bytes.clear();
    return p;
}

std::vector<PngSpec> allPngSpecs() {
    const struct {
        int type;
        std::vector<int> depths;
        bool tRNS;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},  {PNG_COLOR_TYPE_RGB, {8, 16}, true},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},   {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
    };
    std::vector<PngSpec> out;
    // Gives 52 specs: 20 grey, 8 RGB, 16 palette and 4 for each type with an alpha channel, which
    // takes no tRNS chunk.
    for (const auto& k : kinds)
        for (int d : k.depths)
            for (int interlaced = 0; interlaced < 2; ++interlaced)
                for (int t = 0; t < (k.tRNS ? 2 : 1); ++t) out.push_back({k.type, d, interlaced == 1, t == 1});
    return out;
}

Picture jpegPicture(JpegKind kind, int w, int h, int quality) {
    Picture p;
    p.width = w;
    p.height = h;
    const int n = kind == JpegKind::Grey ? 1 : kind == JpegKind::Cmyk ? 4 : 3;
    std::vector<unsigned char> samples(size_t(w) * h * n);
    p.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* s = &samples[(size_t(y) * w + x) * n];
            for (int c = 0; c < n; ++c) s[c] = smooth(x, y, c);
            // Lifts the fourth channel to between 166 and 239, so the picture stays bright and the
            // other three channels remain visible in the result.
            if (kind == JpegKind::Cmyk) s[3] = (unsigned char)(160 + s[3] / 3);
            zq::Col4& px = p.pixels[size_t(y) * w + x];
            if (n == 1)
                px = {s[0], s[0], s[0], 255};
            else if (n == 3)
                px = {s[0], s[1], s[2], 255};
            else
                px = {blend255(s[0], s[3]), blend255(s[1], s[3]), blend255(s[2], s[3]), 255};
        }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before the create call, which can already report
    // errors. The standard one ends the process on a fatal error, so no failure is returned from
    // here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates one itself; `out` and `size` are final only after
    // jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = n;
    c.in_color_space = n == 1 ? JCS_GRAYSCALE : n == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on the input colour space, so that is set first; quality and progression
    // then change what the defaults chose.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (kind == JpegKind::Progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &samples[size_t(c.next_scanline) * w * n];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copies the file before its buffer, which libjpeg took from malloc, is freed.
    p.bytes.assign(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return p;
}

Picture bmpPicture(int bits, int w, int h, bool topDown) {
    Picture p;
    p.width = w;
    p.height = h;
    const bool indexed = bits <= 8;
    const int colours = indexed ? 1 << bits : 0;
    const bool v4 = bits == 32;
    const unsigned headerSize = v4 ? 108 : 40;
    // BMP rows are padded to a multiple of 4 bytes: 9 pixels of 4 bits are 36 bits, which take 8
    // bytes.
    const size_t rowBytes = ((size_t(w) * bits + 31) / 32) * 4;
    // The pixels follow the headers and 4 bytes per palette entry: a 4-bit file has them at 14 +
    // 40 + 64 = 118.
    const unsigned offset = 14 + headerSize + 4 * colours;
    std::string& s = p.bytes;
    s = "BM";
    put32(s, unsigned(offset + rowBytes * h));
    put32(s, 0);
    put32(s, offset);
    put32(s, headerSize);
    put32(s, unsigned(w));
    // A negative height marks rows stored from the top; the loop below picks its row order to
    // match.
    put32(s, unsigned(topDown ? -h : h));
    put16(s, 1);
    put16(s, unsigned(bits));
    put32(s, v4 ? 3 : 0);  // bit fields for 32 bits, else plain
    put32(s, unsigned(rowBytes * h));
    put32(s, 2835);
    put32(s, 2835);
    put32(s, unsigned(colours));
    put32(s, 0);
    if (v4) {
        put32(s, 0x00FF0000);
        put32(s, 0x0000FF00);
        put32(s, 0x000000FF);
        put32(s, 0xFF000000);
        put32(s, 0x73524742);  // "sRGB"
        s.append(48, '\0');    // end points and gamma
    }
    for (int i = 0; i < colours; ++i) {
        const zq::Col4 e = paletteEntry(i, false);
        s += char(e.b);
        s += char(e.g);
        s += char(e.r);
        s += '\0';
    }
    p.pixels.resize(size_t(w) * h);
    for (int r = 0; r < h; ++r) {
        const int y = topDown ? r : h - 1 - r;  // the picture row stored r-th
        std::string row(rowBytes, '\0');
        for (int x = 0; x < w; ++x) {
            zq::Col4 px;
            if (indexed) {
                const int i = sample(x, y, 0, bits);
                const size_t bit = size_t(x) * bits;
                // Leftmost pixels take the high bits. Going through unsigned char keeps a byte
                // above 127 from being sign-extended before the OR.
                row[bit / 8] = char((unsigned char)row[bit / 8] | (i << (8 - bits - int(bit % 8))));
                px = paletteEntry(i, false);
            } else if (bits == 16) {
                const int r5 = sample(x, y, 0, 5), g5 = sample(x, y, 1, 5), b5 = sample(x, y, 2, 5);
                const unsigned v = unsigned(r5 << 10 | g5 << 5 | b5);
                row[size_t(x) * 2] = char(v & 255);
                row[size_t(x) * 2 + 1] = char(v >> 8);
                // Repeats the top bits below, so the full range is reached: 31 becomes 255 and 16
                // becomes 132.
                auto five = [](int c) { return (unsigned char)((c << 3) | (c >> 2)); };
                px = {five(r5), five(g5), five(b5), 255};
            } else {
                px = {(unsigned char)sample(x, y, 0, 8), (unsigned char)sample(x, y, 1, 8),
                      (unsigned char)sample(x, y, 2, 8), (unsigned char)(bits == 32 ? sample(x, y, 3, 8) : 255)};
                const size_t at = size_t(x) * (bits / 8);
                // Stored as blue, green, red, which for 32 bits agrees with the masks written in
                // the header.
                row[at] = char(px.b);
                row[at + 1] = char(px.g);
                row[at + 2] = char(px.r);
                if (bits == 32) row[at + 3] = char(px.a);
            }
            p.pixels[size_t(y) * w + x] = px;
        }
        s += row;
    }
    return p;
}

}  // namespace support
