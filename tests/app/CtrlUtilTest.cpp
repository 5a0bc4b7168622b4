// The pick-picture redraw rule both mode controllers share.
#include <gtest/gtest.h>

#include "app/CtrlUtil.h"
#include "app/MainWindow.h"

namespace {

using W = zq::BaseWindow;

// A nonzero change word asks for a redraw whatever the events are. With no change, cursor movement
// counts while a button is held, and a held button without an event does not count.
TEST(CtrlUtilTest, PickPicturesRedrawForSingleEventsAndChanges) {
    struct Case {
        int changeWord;
        unsigned events;
        bool held;
        bool redraw;
    };
    // The last two rows join two events that would each pass alone under the same `held` value or
    // with a key, yet the joined word fails: the word is compared whole, not tested bit by bit.
    const Case cases[] = {
        {0, 0, false, false},
        {0, 0, true, false},
        {1, 0, false, true},
        {0x40, W::EventCursor, true, true},
        {0, W::EventSize, false, true},
        {0, W::EventMouseButton, false, true},
        {0, W::EventScroll, false, true},
        {0, W::EventKey, false, true},
        {0, W::EventFocus, false, true},
        {0, W::EventCursor, true, true},
        {0, W::EventCursor, false, false},
        {0, W::EventChar, false, false},
        {0, W::EventDrop, false, false},
        // Only a word of exactly one event counts.
        {0, W::EventKey | W::EventChar, false, false},
        {0, W::EventCursor | W::EventMouseButton, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CtrlUtil::wantsPickRedraw(c.changeWord, c.events, c.held), c.redraw)
            << "change " << c.changeWord << " events " << c.events << " held " << c.held;
}

}  // namespace
