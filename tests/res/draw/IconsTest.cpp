#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "res/IconPixels.h"
#include "res/Resources.h"
#include "res/draw/Icons.h"

namespace {

// The pixels built into the program are the drawing code's, icon by icon, in
// the same order, under the same names and sizes; the registry holds them.
TEST(IconsTest, EmbeddedPixelsAreWhatTheDrawingCodeDraws) {
    initResources();
    ASSERT_EQ(res::builtInIconPixels.size(), res::builtInIcons.size());
    for (size_t i = 0; i < res::builtInIcons.size(); ++i) {
        const res::Icon& icon = res::builtInIcons[i];
        const res::IconPixels& embedded = res::builtInIconPixels[i];
        SCOPED_TRACE(icon.name);
        EXPECT_EQ(std::string(embedded.name), icon.name);
        ASSERT_EQ(embedded.width, icon.width);
        ASSERT_EQ(embedded.height, icon.height);
        const zq::Mem2<zq::Col4> drawn = res::drawIcon(icon);
        ASSERT_EQ(drawn.dims[0], icon.width);
        ASSERT_EQ(drawn.dims[1], icon.height);
        const size_t bytes = 4 * size_t(icon.width) * size_t(icon.height);
        EXPECT_EQ(std::memcmp(drawn.data, embedded.rgba, bytes), 0);
        const zq::Mem2<zq::Col4>& registered = getImageRegistry()[icon.name];
        ASSERT_EQ(registered.count(), icon.width * icon.height);
        EXPECT_EQ(std::memcmp(registered.data, embedded.rgba, bytes), 0);
        EXPECT_NE(static_cast<const void*>(registered.data), static_cast<const void*>(embedded.rgba));
    }
}

}  // namespace
