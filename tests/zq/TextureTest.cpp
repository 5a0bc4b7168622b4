/*
 * Checks that a texture keeps its CPU copy of the pixels, its recorded size and its GL object in
 * step. Source bytes are generated, uploaded through set, read back from level 0 as RGBA and
 * compared with a separately computed expansion. Rejected calls must leave both sides untouched,
 * and repeated uploads must keep the GL name. The last test follows ownership of that name through
 * a move and destruction. The helpers bind the texture they query and leave texture 0 bound.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/GlContext.h"
#include "zq/Texture.h"

namespace {

using Bytes = std::vector<unsigned char>;

class TextureTest : public test::GlTest {};

// The texture's level 0 as RGBA bytes, read from the GPU.
Bytes readRgba(const zq::Texture& t) {
    // Filled with 0xAB so that a read which writes nothing does not pass for black pixels.
    Bytes out(size_t(t.width) * size_t(t.height) * 4, 0xAB);
    glBindTexture(GL_TEXTURE_2D, t.id);
    // Rows are written without padding, which is what the buffer size assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

GLint levelParam(GLuint id, GLenum name) {
    // The value stays -1 if the query fails, so an error is not mistaken for a real result.
    GLint v = -1;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

GLint texParam(GLuint id, GLenum name) {
    GLint v = -1;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

// Distinct bytes so a swapped channel or a skewed row shows.
Bytes pattern(size_t n, int seed) {
    Bytes b(n);
    // 37 is odd, so the values modulo 256 repeat only after 256 bytes. Seed 1 starts 1, 38, 75.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + 37 * i);
    return b;
}

// What the GPU should hold for packed source pixels: luminance spread over
// RGB, RGB with alpha 255, RGBA as it is.
Bytes expectedRgba(const Bytes& src, int channels) {
    const size_t n = src.size() / size_t(channels);
    Bytes out(n * 4);
    for (size_t p = 0; p < n; ++p) {
        const unsigned char* s = &src[p * size_t(channels)];
        unsigned char* d = &out[p * 4];
        if (channels == 1) {
            d[0] = d[1] = d[2] = s[0];
            d[3] = 255;
        } else {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = channels == 4 ? s[3] : 255;
        }
    }
    return out;
}

// A plain TEST without the GL fixture: an empty texture has to be created and destroyed without
// the fixture's setup.
TEST(TextureRecordTest, NewTextureIsEmpty) {
    zq::Texture t;
    EXPECT_EQ(t.id, 0u);
    EXPECT_TRUE(t.pixels.empty());
    EXPECT_EQ(t.channels, 0);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
}

// Odd widths make rows of 3, 9 and 12 bytes: with the default unpack alignment
// of 4 the first two would be read skewed.
TEST_F(TextureTest, UploadKeepsCopyAndStoresRgba) {
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        const int size[2] = {3, 2};
        const Bytes src = pattern(size_t(size[0] * size[1] * channels), channels);
        // Set back to 4 in each round, so the value 1 found after the upload must come from set
        // itself.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

        zq::Texture t;
        ASSERT_TRUE(t.set(src.data(), size, channels));
        EXPECT_NE(t.id, 0u);
        EXPECT_EQ(t.width, 3);
        EXPECT_EQ(t.height, 2);
        EXPECT_EQ(t.channels, channels);
        EXPECT_EQ(t.pixels, src);

        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // The upload leaves no texture bound.
        EXPECT_EQ(bound, 0);
        GLint unpack = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        EXPECT_EQ(unpack, 1);

        EXPECT_EQ(levelParam(t.id, GL_TEXTURE_WIDTH), 3);
        EXPECT_EQ(levelParam(t.id, GL_TEXTURE_HEIGHT), 2);
        // The stored format has alpha even when the source has one or three channels.
        EXPECT_GT(levelParam(t.id, GL_TEXTURE_ALPHA_SIZE), 0);
        EXPECT_EQ(texParam(t.id, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(texParam(t.id, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
        EXPECT_EQ(texParam(t.id, GL_TEXTURE_WRAP_S), GL_CLAMP);
        EXPECT_EQ(texParam(t.id, GL_TEXTURE_WRAP_T), GL_CLAMP);
        EXPECT_EQ(readRgba(t), expectedRgba(src, channels));
        EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(TextureTest, UnsupportedChannelCountChangesNothing) {
    const int size[2] = {2, 2};
    const Bytes src = pattern(16, 1);
    // 4 x 4 pixels with four channels take 64 bytes. Five channels would need 80, so that count
    // must be refused before any pixel is read.
    const Bytes other = pattern(64, 9);
    const int otherSize[2] = {4, 4};

    zq::Texture fresh;
    EXPECT_FALSE(fresh.set(other.data(), otherSize, 2));
    // A refused first upload must not create a GL name either.
    EXPECT_EQ(fresh.id, 0u);
    EXPECT_TRUE(fresh.pixels.empty());
    EXPECT_EQ(fresh.width, 0);

    zq::Texture t;
    ASSERT_TRUE(t.set(src.data(), size, 4));
    const GLuint id = t.id;
    for (int channels : {2, 0, 5, -1}) {
        SCOPED_TRACE(channels);
        EXPECT_FALSE(t.set(other.data(), otherSize, channels));
        EXPECT_EQ(t.id, id);
        EXPECT_EQ(t.width, 2);
        EXPECT_EQ(t.height, 2);
        EXPECT_EQ(t.channels, 4);
        EXPECT_EQ(t.pixels, src);
        EXPECT_EQ(levelParam(t.id, GL_TEXTURE_WIDTH), 2);
        // Four-channel data is stored as it is, so the readback can be compared with the source
        // directly.
        EXPECT_EQ(readRgba(t), src);
    }
}

TEST_F(TextureTest, NegativeExtentIsRejected) {
    const Bytes src = pattern(16, 3);
    const int size[2] = {2, 2};
    // -2 * 2 * 4 is -16, which would become an enormous number once converted to an unsigned size.
    const int bad[2] = {-2, 2};
    zq::Texture t;
    ASSERT_TRUE(t.set(src.data(), size, 4));
    EXPECT_FALSE(t.set(src.data(), bad, 4));
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.pixels, src);
}

TEST_F(TextureTest, ReuploadKeepsNameAndReusesCopy) {
    zq::Texture t;
    const int size[2] = {2, 2};
    const Bytes first = pattern(12, 5);
    ASSERT_TRUE(t.set(first.data(), size, 3));
    const GLuint id = t.id;
    // Comparing this address after the next upload shows whether the copy was reallocated.
    const unsigned char* storage = t.pixels.data();

    // Same byte count, other content and shape: same name, same storage.
    const int flat[2] = {4, 1};
    // 4 x 1 x 3 is 12 bytes, the same as 2 x 2 x 3.
    const Bytes second = pattern(12, 77);
    ASSERT_TRUE(t.set(second.data(), flat, 3));
    EXPECT_EQ(t.id, id);
    EXPECT_EQ(t.pixels.data(), storage);
    EXPECT_EQ(t.pixels, second);
    EXPECT_EQ(t.width, 4);
    EXPECT_EQ(t.height, 1);
    EXPECT_EQ(readRgba(t), expectedRgba(second, 3));

    // Another byte count: the copy is resized, the name stays.
    const int bigger[2] = {3, 3};
    const Bytes third = pattern(36, 11);
    ASSERT_TRUE(t.set(third.data(), bigger, 4));
    EXPECT_EQ(t.id, id);
    EXPECT_EQ(t.pixels, third);
    EXPECT_EQ(levelParam(t.id, GL_TEXTURE_WIDTH), 3);
    EXPECT_EQ(readRgba(t), third);

    // Its own copy as the source.
    ASSERT_TRUE(t.set(t.pixels.data(), bigger, 4));
    // Source and destination are the same memory here; the size is unchanged, so the pointer
    // passed in need not be invalidated by a resize.
    EXPECT_EQ(t.pixels, third);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, DestructionDeletesNameAndMoveHandsItOver) {
    const Bytes src = pattern(4, 2);
    const int size[2] = {2, 2};
    GLuint id = 0;
    {
        zq::Texture a;
        ASSERT_TRUE(a.set(src.data(), size, 1));
        // Remembered separately because the move resets a.id and b is gone after the block.
        id = a.id;
        zq::Texture b(std::move(a));
        // The source must give up the name, since both objects are destroyed at the end of the
        // block and a would otherwise delete the texture b owns.
        EXPECT_EQ(a.id, 0u);
        EXPECT_TRUE(a.pixels.empty());
        EXPECT_EQ(a.width, 0);
        EXPECT_EQ(b.id, id);
        EXPECT_EQ(b.pixels, src);
        EXPECT_TRUE(glIsTexture(id));
    }
    // Only b still held the name, and its destructor has deleted it.
    EXPECT_FALSE(glIsTexture(id));
}

}  // namespace
