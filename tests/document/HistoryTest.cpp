#include <gtest/gtest.h>

#include "document/History.h"

namespace {

struct Counters {
    int oldest, newest, current;
};

template <class T>
void expectCounters(const History<T>& h, Counters c) {
    EXPECT_EQ(h.oldest, c.oldest);
    EXPECT_EQ(h.newest, c.newest);
    EXPECT_EQ(h.currentStep, c.current);
}

TEST(HistoryTest, ResetUnitHistory) {
    UnitHistory h;
    h.reset(10);
    resetUnitHistory(h);
    EXPECT_EQ(h.capacity, 12);
    expectCounters(h, {0, 0, 0});
    ASSERT_EQ(h.slots.count(), 12);
    EXPECT_NE(h.slots.data[0], nullptr);
    for (int k = 1; k < 12; ++k) EXPECT_EQ(h.slots.data[k], nullptr);
    EXPECT_EQ(*h.current(), h.currentCopy());
}

TEST(HistoryTest, PushSharesLayersAndCopyOnWriteKeepsTheSnapshot) {
    UnitHistory h;
    resetUnitHistory(h);
    Unit& first = **h.current();
    first.addLayer(-1);
    const std::shared_ptr<Unit> before = h.currentCopy();
    h.push();
    Unit& now = **h.current();
    ASSERT_NE(&now, before.get());
    ASSERT_EQ(now.layers.count(), 2);
    EXPECT_EQ(now.layers.data[0], before->layers.data[0]);
    EXPECT_EQ(now.layers.data[1], before->layers.data[1]);

    Model& edited = **now.detachLayer(1);
    edited.state.data[0] = 127;
    EXPECT_EQ(before->layers.data[1]->state.data[0], -127);
    EXPECT_EQ(now.layers.data[0], before->layers.data[0]);  // unchanged layer still shared
    EXPECT_EQ(edited.mesh, before->layers.data[1]->mesh);
}

TEST(HistoryTest, ThirteenPushesKeepTheNewestTwelve) {
    UnitHistory h;
    resetUnitHistory(h);
    std::weak_ptr<Unit> step0 = h.currentCopy();
    std::weak_ptr<Model> layer1;
    std::shared_ptr<Unit> steps[14];
    steps[0] = h.currentCopy();
    for (int k = 1; k <= 13; ++k) {
        h.push();
        (*h.current())->detachLayer(0);  // every step owns a layer of its own
        (*h.current())->layers.data[0]->state.data[0] = (signed char)k;
        steps[k] = h.currentCopy();
        if (k == 1) layer1 = steps[1]->layers.data[0];
    }
    expectCounters(h, {2, 13, 13});
    for (int k = 2; k <= 13; ++k) EXPECT_EQ(h.slots.data[k % 12], steps[k]);
    steps[0].reset();
    steps[1].reset();
    EXPECT_TRUE(step0.expired());
    EXPECT_TRUE(layer1.expired());  // a dropped step frees the layer only it held

    h.step(-20);
    expectCounters(h, {2, 13, 2});
    EXPECT_EQ((*h.current())->layers.data[0]->state.data[0], 2);
    h.push();
    expectCounters(h, {2, 3, 3});
    h.step(1);
    EXPECT_EQ(h.currentStep, 3);
}

// A 4032 x 3024 photo as the reference picture: every undo step shows the
// same pixels, held once, and a step costs no copy of them.
TEST(HistoryTest, UndoStepsShareTheReferencePicture) {
    UnitHistory h;
    resetUnitHistory(h);
    auto photo = std::make_shared<zq::Mem2<zq::Col4>>(4032, 3024);
    photo->data[0] = {1, 2, 3, 4};
    const zq::Col4* pixels = photo->data;
    (*h.current())->refImage.pixels = photo;
    for (int k = 1; k <= 13; ++k) {
        h.push();
        const Unit::RefImage& ref = (*h.current())->refImage;
        ASSERT_EQ(ref.pixels, photo) << "step " << k;
        EXPECT_EQ(ref.pixels->data, pixels);
        EXPECT_EQ(ref.width(), 4032);
        EXPECT_EQ(ref.height(), 3024);
    }
    // The test's hold and one per held step (the first step was dropped).
    EXPECT_EQ(photo.use_count(), 1 + 12);
    h.step(-20);
    EXPECT_EQ((*h.current())->refImage.pixels->data[0].a, 4);
}

TEST(HistoryTest, PopTakesBackTheStep) {
    UnitHistory h;
    resetUnitHistory(h);
    h.push();
    h.push();
    h.pop();
    expectCounters(h, {0, 1, 1});
    h.step(1);
    EXPECT_EQ(h.currentStep, 1);
    h.pop();
    h.pop();  // never below the oldest
    expectCounters(h, {0, 0, 0});
}

TEST(HistoryTest, PushAfterUndoDropsRedo) {
    UnitHistory h;
    resetUnitHistory(h);
    h.push();
    h.push();
    h.push();
    h.step(-2);
    h.push();
    expectCounters(h, {0, 2, 2});
    h.step(5);
    EXPECT_EQ(h.currentStep, 2);
}

TEST(HistoryTest, StageRing) {
    StageHistory h;
    h.reset(10);
    h.reset(12);
    ASSERT_EQ(h.slots.count(), 12);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(h.slots.data[k].units.count(), 1);
    Stage& s = *h.current();
    s.insertLayout(-1);
    s.layout(0)->assign(s.units.data[0], zq::Transform(), "a");
    h.push();
    Stage& t = *h.current();
    EXPECT_NE(&t, &s);
    EXPECT_EQ(t.units.data[0], s.units.data[0]);
    EXPECT_EQ(t.layout(0)->name, "a");
    t.layout(0)->name = "b";
    EXPECT_EQ(s.layout(0)->name, "a");
    h.step(-1);
    EXPECT_EQ(h.current(), &s);
}

// A reset makes one new unit for the whole stage ring, not one per slot: the
// slots past the first are overwritten by pushes before they are read. Every
// reset makes a fresh one and frees the last; stages made outside a ring
// reset still get a new unit each.
TEST(HistoryTest, StageRingResetMakesOneNewUnit) {
    StageHistory h;
    h.reset(12);
    std::shared_ptr<Unit> first = h.slots.data[0].units.data[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "model");
    EXPECT_EQ(first->layers.count(), 1);
    for (int k = 1; k < 12; ++k) EXPECT_EQ(h.slots.data[k].units.data[0], first) << k;
    const std::weak_ptr<Unit> old = first;
    first.reset();
    h.reset(12);
    EXPECT_TRUE(old.expired());
    EXPECT_NE(h.slots.data[0].units.data[0], nullptr);

    const Stage a, b;
    EXPECT_NE(a.units.data[0], b.units.data[0]);
    EXPECT_NE(a.units.data[0], h.slots.data[0].units.data[0]);
}

}  // namespace
