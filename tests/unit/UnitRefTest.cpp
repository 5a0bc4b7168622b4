// Reference pictures without a window: a loaded picture is placed at 80
// percent of the view's width, and the wheel scales about the view's centre.
// (Decoding the files: tests/document/PictureReaderTest.)
#include <gtest/gtest.h>

#include <memory>

#include "unit/UnitRef.h"

TEST(UnitRefTest, ALoadedPictureSpansEightyPercentOfTheViewCentred) {
    Unit::RefImage ref;
    // Offset and alpha start away from the values expected below, so the checks show that placing
    // a picture resets them.
    ref.offset[0] = 30;
    ref.alpha = 0.8f;
    UnitRef::placeImage(ref, std::make_shared<zq::Mem2<zq::Col4>>(400, 300), nullptr, 1058);
    // 0.8 * 1058 / 400 = 2.116. The picture's height plays no part.
    EXPECT_FLOAT_EQ(ref.scale, 2.116f);
    EXPECT_EQ(ref.offset[0], 0);
    EXPECT_EQ(ref.offset[1], 0);
    EXPECT_FLOAT_EQ(ref.alpha, 0.5f);
    EXPECT_EQ(ref.width(), 400);
    EXPECT_EQ(ref.height(), 300);
}

TEST(UnitRefTest, TheWheelScalesAboutTheViewCentre) {
    struct Case {
        const char* what;
        float scale, offset[2];
        double notches;
        // A notch changes the scale by 4 percent, and the offset is multiplied by the ratio of new
        // to old scale: 100 becomes 104. At a limit, 8 * 1.04 = 8.32 is held at 8, so the ratio is
        // 1 and the offset must not drift.
        float expectedScale, expectedOffset[2];
    } cases[] = {
        {"a notch up", 1, {0, 0}, 1, 1.04f, {0, 0}},
        {"a notch down", 1, {0, 0}, -1, 0.96f, {0, 0}},
        {"the offset follows", 1, {100, 0}, 1, 1.04f, {104, 0}},
        {"at most 8, offset unchanged", 8, {10, -20}, 1, 8, {10, -20}},
        {"at least 0.1", 0.1f, {0, 50}, -3, 0.1f, {0, 50}},
    };
    for (const Case& c : cases) {
        Unit::RefImage ref;
        ref.scale = c.scale;
        ref.offset[0] = c.offset[0];
        ref.offset[1] = c.offset[1];
        UnitRef::scaleBy(ref, c.notches);
        EXPECT_FLOAT_EQ(ref.scale, c.expectedScale) << c.what;
        EXPECT_FLOAT_EQ(ref.offset[0], c.expectedOffset[0]) << c.what;
        EXPECT_FLOAT_EQ(ref.offset[1], c.expectedOffset[1]) << c.what;
    }
}
