// CaretBlink.h - when the blinking caret of the GUI's active text field
// changes, so that a window left with a field active draws a frame at each
// change of the caret instead of one per refresh of the display.
//
// Dear ImGui advances the caret's timer by each frame's time and shows the
// caret while the timer is at most 0 (typing sets it below 0, so the caret
// stays while the user types) or within the first 0.8 s of each 1.2 s.
#pragma once

namespace zq {

// Whether the caret is shown at timer `timer` (seconds).
bool caretShown(float timer);

// Whether the caret changes within `elapsed` seconds after a frame that left
// its timer at `timer`: a frame drawn now would show it otherwise.
bool caretChangeDue(float timer, double elapsed);

}  // namespace zq
