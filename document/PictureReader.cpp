// PictureReader.cpp - PNG through libpng, JPEG through libjpeg-turbo, BMP
// through stb_image.
//
// libpng and libjpeg report a fatal error by calling a handler that must not
// return; here it longjmps back to a setjmp. Each setjmp sits in a small
// function that holds no object with a destructor and calls nothing of this
// program between the setjmp and the library calls, so a longjmp skips no
// destructor; the buffers they fill belong to their callers.
#include "document/PictureReader.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_FAILURE_STRINGS
#include <stb/stb_image.h>

#include "document/WholeFile.h"

namespace {

bool withinLimits(long long w, long long h) {
    return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

// How far a decoder got before the rows are read.
enum class Header { Failed, TooLarge, Ready };

// ---- PNG -------------------------------------------------------------------

struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

void pngRead(png_structp png, png_bytep out, size_t n) {
    PngSource* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > s->size - s->pos) png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarn(png_structp, png_const_charp) {}

// Reads the chunks before the pixels and asks for 8-bit RGBA rows: palettes
// and transparent colours expanded, grey made RGB, 16-bit samples cut to
// their high byte, an opaque alpha added where the file has none.
Header pngPrepare(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return Header::Failed;
    png_read_info(png, info);
    if (!withinLimits(png_get_image_width(png, info), png_get_image_height(png, info))) return Header::TooLarge;
    const int type = png_get_color_type(png, info);
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if (transparentColour) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !transparentColour) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return Header::Ready;
}

bool pngReadRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
        if (png) info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

LoadError decodePng(const unsigned char* bytes, size_t size, zq::Mem2<zq::Col4>& out) {
    PngReader r;
    if (!r.png || !r.info) return LoadError::NotAnImage;
    PngSource source{bytes, size, 0};
    png_set_read_fn(r.png, &source, pngRead);
    // The picture's own limits are checked after the header; libpng's
    // default ones (a million pixels a side) would call a large picture damaged.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    const Header h = pngPrepare(r.png, r.info);
    if (h != Header::Ready) return h == Header::TooLarge ? LoadError::TooLarge : LoadError::NotAnImage;
    const int w = int(png_get_image_width(r.png, r.info)), rowsCount = int(png_get_image_height(r.png, r.info));
    if (png_get_rowbytes(r.png, r.info) != size_t(w) * 4) return LoadError::NotAnImage;
    zq::Mem2<zq::Col4> pixels(w, rowsCount);
    std::vector<png_bytep> rows(static_cast<size_t>(rowsCount));
    for (int y = 0; y < rowsCount; ++y) rows[size_t(y)] = reinterpret_cast<png_bytep>(pixels.data + size_t(y) * w);
    if (!pngReadRows(r.png, rows.data())) return LoadError::NotAnImage;
    out = std::move(pixels);
    return LoadError::None;
}

// ---- JPEG ------------------------------------------------------------------

// A progressive file may split its data into any number of scans, each of
// which costs a pass over the whole picture; real files use about ten.
constexpr int kMaxJpegScans = 500;
// libjpeg's working memory (whole-picture coefficient buffers of progressive
// files): enough for the largest picture taken with four components.
constexpr long kJpegMemory = 1L << 30;

struct JpegReader {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr c) { std::longjmp(static_cast<JpegReader*>(c->client_data)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

void jpegProgress(j_common_ptr c) {
    const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxJpegScans) jpegFail(c);
}

// Reads the header and starts decoding: RGBA, or CMYK for CMYK and YCCK files
// (converted afterwards). A progressive file is taken in whole here.
Header jpegPrepare(JpegReader& r, const unsigned char* bytes, size_t size) {
    if (setjmp(r.jump)) return Header::Failed;
    jpeg_mem_src(&r.info, bytes, (unsigned long)size);
    jpeg_read_header(&r.info, TRUE);
    if (!withinLimits(r.info.image_width, r.info.image_height)) return Header::TooLarge;
    const bool cmyk = r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK;
    r.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&r.info);
    return Header::Ready;
}

bool jpegReadRows(JpegReader& r, unsigned char* out) {
    if (setjmp(r.jump)) return false;
    const size_t stride = size_t(r.info.output_width) * 4;
    while (r.info.output_scanline < r.info.output_height) {
        JSAMPROW row = out + r.info.output_scanline * stride;
        jpeg_read_scanlines(&r.info, &row, 1);
    }
    return true;
}

// x * y / 255, rounded as stb_image rounds it.
unsigned char blend255(unsigned x, unsigned y) {
    const unsigned t = x * y + 128;
    return (unsigned char)((t + (t >> 8)) >> 8);
}

// Adobe's CMYK (stored inverted) to RGB: each colour times black.
void cmykToRgba(zq::Mem2<zq::Col4>& pixels) {
    const int n = pixels.count();
    for (int i = 0; i < n; ++i) {
        zq::Col4& p = pixels.data[i];
        const unsigned k = p.a;
        p = {blend255(p.r, k), blend255(p.g, k), blend255(p.b, k), 255};
    }
}

bool jpegCreate(JpegReader& r) {
    if (setjmp(r.jump)) return false;
    jpeg_create_decompress(&r.info);
    return true;
}

LoadError decodeJpeg(const unsigned char* bytes, size_t size, zq::Mem2<zq::Col4>& out) {
    JpegReader r{};
    r.info.err = jpeg_std_error(&r.error);
    r.error.error_exit = jpegFail;
    r.error.output_message = jpegQuiet;  // warnings on damaged data stay quiet
    r.info.client_data = &r;             // kept by jpeg_create_decompress
    r.progress.progress_monitor = jpegProgress;
    // Frees what libjpeg holds on every way out (also a failed allocation).
    struct Destroy {
        jpeg_decompress_struct* info;
        ~Destroy() { jpeg_destroy_decompress(info); }
    } destroy{&r.info};
    LoadError why = LoadError::NotAnImage;
    if (jpegCreate(r)) {
        r.info.mem->max_memory_to_use = kJpegMemory;
        r.info.progress = &r.progress;
        const Header h = jpegPrepare(r, bytes, size);
        if (h == Header::TooLarge) why = LoadError::TooLarge;
        const int w = int(r.info.output_width), height = int(r.info.output_height);
        if (h == Header::Ready && r.info.output_components == 4 && withinLimits(w, height)) {
            zq::Mem2<zq::Col4> pixels(w, height);
            if (jpegReadRows(r, reinterpret_cast<unsigned char*>(pixels.data))) {
                if (r.info.out_color_space == JCS_CMYK) cmykToRgba(pixels);
                out = std::move(pixels);
                why = LoadError::None;
            }
        }
    }
    return why;
}

// ---- BMP -------------------------------------------------------------------

LoadError decodeBmp(const unsigned char* bytes, size_t size, zq::Mem2<zq::Col4>& out) {
    if (size > size_t(INT_MAX)) return LoadError::TooLarge;
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes, int(size), &w, &h, &n)) return LoadError::NotAnImage;
    // A negative height means rows from the top; the loader takes its
    // magnitude, which the smallest int has none of.
    if (w <= 0 || h == 0 || h == INT_MIN) return LoadError::NotAnImage;
    if (!withinLimits(w, h < 0 ? -h : h)) return LoadError::TooLarge;
    stbi_uc* data = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
    if (!data) return LoadError::NotAnImage;
    if (!withinLimits(w, h)) {
        stbi_image_free(data);
        return LoadError::NotAnImage;
    }
    out.resize(w, h, reinterpret_cast<const zq::Col4*>(data));
    stbi_image_free(data);
    return LoadError::None;
}

bool startsWith(const unsigned char* bytes, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

}  // namespace

LoadError decodePicture(const unsigned char* bytes, size_t size, zq::Mem2<zq::Col4>& pixels) {
    if (!bytes) return LoadError::NotAnImage;
    try {
        if (startsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return decodePng(bytes, size, pixels);
        if (startsWith(bytes, size, "\xFF\xD8\xFF", 3)) return decodeJpeg(bytes, size, pixels);
        if (startsWith(bytes, size, "BM", 2)) return decodeBmp(bytes, size, pixels);
    } catch (const std::bad_alloc&) {
        return LoadError::TooLarge;  // the picture's pixels do not fit in memory
    }
    return LoadError::NotAnImage;
}

LoadError readPicture(const char* path, zq::Mem2<zq::Col4>& pixels) {
    std::vector<unsigned char> bytes;
    const LoadError opened = readWholeFile(path, bytes);
    if (opened != LoadError::None) return opened;
    return decodePicture(bytes.data(), bytes.size(), pixels);
}
