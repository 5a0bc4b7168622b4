/*
 * Takes pop-up records from a pool of ten, fills them through setup or openMessage, and runs ImGui
 * frames to see when they open, draw, close and are freed. The tests read a record's state from
 * two fields: body is set while the record is in use, and openRequest holds until a frame has
 * opened it. Opening and closing happen inside drawAll, so a test makes its record first and
 * checks it after frame().
 */
#include <gtest/gtest.h>

#include <string>

#include <imgui_internal.h>

#include "app/Popup.h"
#include "support/ImGuiHarness.h"

namespace {

class PopupTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The records outlive the fixture, and their callbacks may capture locals of the finished
        // test by reference. One left in use would also change which record the next test gets
        // from alloc.
        for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
    }
    void frame() {
        ui.newFrame();
        Popup::drawAll();
        ui.endFrame();
    }
    ImGuiHarness ui{300, 300};
};

}  // namespace

TEST_F(PopupTest, AllocTakesLowestFreeRecordUntilTenAreUsed) {
    for (int i = 0; i < 10; ++i) {
        Popup* p = Popup::alloc();
        ASSERT_EQ(p, Popup::at(i));
        // Even an empty lambda is a body, so the record counts as taken and the next alloc must
        // pass it over.
        Popup::setup(p, "##p", nullptr, [] {}, false, false);
        EXPECT_EQ(p->flags, Popup::kUntitledFlags);
        EXPECT_TRUE(p->openRequest);
    }
    EXPECT_EQ(Popup::alloc(), nullptr);
    Popup::at(3)->reset();
    EXPECT_EQ(Popup::alloc(), Popup::at(3));
}

TEST_F(PopupTest, RecordOpensAtFrameEndAndIsFreedOnlyInALaterFrame) {
    int opened = 0, drawn = 0;
    Popup* p = Popup::alloc();
    Popup::setup(
        p, "closing", [&] { ++opened; },
        [&] {
            ++drawn;
            // Closing in the very first draw is the hard case: one frame both opens and closes the
            // pop-up, yet the record must last until the next.
            ImGui::CloseCurrentPopup();
        },
        true, true);
    EXPECT_EQ(p->flags, Popup::kTitledFlags);
    frame();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(drawn, 1);
    EXPECT_TRUE(p->body) << "never freed in the frame in which it opened";
    EXPECT_FALSE(p->openRequest);
    frame();
    EXPECT_FALSE(p->body);
    EXPECT_EQ(opened, 1);
}

TEST_F(PopupTest, LaterRecordReplacesEarlierOneOpenedInTheSameFrame) {
    int firstCalls = 0, secondCalls = 0;
    Popup* a = Popup::alloc();
    Popup::setup(a, "first", nullptr, [&] { ++firstCalls; }, true, true);
    Popup* b = Popup::alloc();
    Popup::setup(b, "second", nullptr, [&] { ++secondCalls; }, true, true);
    frame();
    // Both bodies may run in the opening frame, so counting starts after it; from here a call to
    // the first body would mean that it is still shown.
    firstCalls = secondCalls = 0;
    frame();
    frame();
    EXPECT_FALSE(a->body);
    EXPECT_TRUE(b->body);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_GT(secondCalls, 0);
}

TEST_F(PopupTest, MessageTextIsCutToItsBuffer) {
    const std::string longText(2000, 'x');
    Popup* p = Popup::alloc();
    Popup::openMessage(p, "error", longText.c_str(), nullptr, [] {}, nullptr);
    // 511 characters and the terminating null fill 512 bytes; the other 1489 of the 2000 are
    // dropped.
    EXPECT_EQ(std::string(p->text).size(), 511u);
    EXPECT_EQ(p->flags, Popup::kTitledFlags);
}

TEST_F(PopupTest, OkRunsItsActionClosesAndFreesTheRecord) {
    int okCalls = 0;
    Popup* p = Popup::alloc();
    Popup::openMessage(p, "error", "load error", nullptr, [&] { ++okCalls; }, nullptr);
    frame();
    const ImGuiID ok = ImGuiHarness::itemId("error", "ok##message");
    ImVec2 at;
    ASSERT_TRUE(ui.findItem("error", ok, [] { Popup::drawAll(); }, &at));
    EXPECT_TRUE(p->body);
    // An ImGui button acts on the release, so press and release get a frame each and okCalls
    // becomes 1 in the second.
    ui.setMouse(at.x, at.y, true);
    frame();
    ui.setMouse(at.x, at.y, false);
    frame();
    EXPECT_EQ(okCalls, 1);
    EXPECT_FALSE(p->body) << "freed in the frame in which it closed";
}

TEST_F(PopupTest, MessageWithoutActionsHasNoButtonsAndStaysOpen) {
    Popup* p = Popup::alloc();
    Popup::openMessage(p, "stuck", "busy", nullptr, nullptr, nullptr);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(p->body);
}

TEST_F(PopupTest, LinesAfterTheFirstStandWholeUnderTheMessage) {
    // Where "ok" lies and how many vertices the box draws, with one line and
    // with two; a "##" in the second line is text like any other.
    const char* texts[3] = {"load error", "load error\nship##2.zvr: cannot be opened",
                            "load error\nship__2.zvr: cannot be opened"};
    float okY[3] = {0, 0, 0};
    int vertices[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        Popup* p = Popup::alloc();
        Popup::openMessage(p, "error", texts[k], nullptr, [] {}, nullptr);
        frame();
        ImVec2 at;
        ASSERT_TRUE(ui.findItem("error", ImGuiHarness::itemId("error", "ok##message"), [] { Popup::drawAll(); }, &at));
        okY[k] = at.y;
        // ImGui adds vertices for each visible glyph and hides what follows "##" in a label. The
        // second lines differ just in "##" against "__", so text drawn as a label would give
        // texts[1] fewer vertices than texts[2].
        vertices[k] = ImGui::FindWindowByName("error")->DrawList->VtxBuffer.Size;
        // The next round uses the window name "error" again, so this box is freed and a frame
        // drawn without it first.
        p->reset();
        frame();
    }
    EXPECT_GE(okY[1] - okY[0], ImGui::GetTextLineHeight()) << "the second line takes a row of its own";
    EXPECT_GT(vertices[1], vertices[0]);
    EXPECT_EQ(vertices[1], vertices[2]) << "every character of the line is drawn";
}
