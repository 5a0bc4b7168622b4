// Unit thumbnails: 52 x 52 RGBA on transparent white, framed on the unit,
// upright, redrawn only when forced once a picture exists.
#include <gtest/gtest.h>

#include "app/ThumbnailDraw.h"
#include "document/Unit.h"
#include "support/DrawFixtures.h"

namespace {

// Installs the shell's drawer, as the main window does at start-up.
class ThumbnailTest : public support::DrawTest {
protected:
    void SetUp() override {
        support::DrawTest::SetUp();
        installThumbnailDrawer();
    }
};

const unsigned char* pixel(const Unit& u, int x, int y) { return u.thumbnail.pixels.data() + 4 * (y * 52 + x); }

int opaqueCount(const Unit& u, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < 52; ++x) n += pixel(u, x, y)[3] != 0;
    return n;
}

}  // namespace

TEST_F(ThumbnailTest, DefaultCubeIsFramedOnTransparentWhite) {
    Unit u;
    support::makeDefaultCube(u);
    u.updateThumbnail(false);
    ASSERT_EQ(u.thumbnail.width, 52);
    ASSERT_EQ(u.thumbnail.height, 52);
    ASSERT_EQ(u.thumbnail.channels, 4);
    EXPECT_NE(u.thumbnail.id, 0u);
    for (int c : {0, 51}) {
        const unsigned char* p = pixel(u, c, c);
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 255);
        EXPECT_EQ(p[2], 255);
        EXPECT_EQ(p[3], 0);
    }
    const unsigned char* centre = pixel(u, 26, 26);
    EXPECT_EQ(centre[3], 255);
    EXPECT_LT(centre[0], 230);
    // The whole unit is in the picture: nothing touches the border.
    int border = 0;
    for (int i = 0; i < 52; ++i)
        border += pixel(u, i, 0)[3] + pixel(u, i, 51)[3] + pixel(u, 0, i)[3] + pixel(u, 51, i)[3];
    EXPECT_EQ(border, 0);
    EXPECT_GT(opaqueCount(u, 0, 52), 100);
    EXPECT_EQ(test::GlContext::takeError(), GLenum(GL_NO_ERROR));
}

TEST_F(ThumbnailTest, RedrawnOnlyWhenForced) {
    Unit u;
    support::makeDefaultCube(u);
    u.updateThumbnail(false);
    const std::vector<unsigned char> first = u.thumbnail.pixels;
    u.setLayerVisible(0, false);
    u.updateThumbnail(false);
    EXPECT_EQ(u.thumbnail.pixels, first);
    // Forced: all layers hidden gives transparent white everywhere.
    u.updateThumbnail(true);
    EXPECT_EQ(opaqueCount(u, 0, 52), 0);
    EXPECT_EQ(pixel(u, 26, 26)[0], 255);
}

TEST_F(ThumbnailTest, PictureIsUpright) {
    Unit u;
    Model& m = *u.layers.data[0];
    const int lo[3] = {0, 40, 0}, hi[3] = {48, 48, 48};  // a slab at the top
    support::fillBlock(m, lo, hi, 0);
    m.updateMesh(u);
    u.updateThumbnail(true);
    EXPECT_GT(opaqueCount(u, 0, 26), 0);
    EXPECT_GT(opaqueCount(u, 0, 26), 4 * opaqueCount(u, 26, 52));
}
