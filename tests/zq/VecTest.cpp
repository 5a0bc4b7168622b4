/*
 * Checks that unitVec scales a vector along x to length 1.
 */
#include <gtest/gtest.h>

#include "zq/Vec.h"

TEST(VecTest, Smoke) { EXPECT_EQ(zq::unitVec(zq::Vec3(3, 0, 0)).x, 1.0f); }
