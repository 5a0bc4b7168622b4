// GesturePicks.h - what a mode's pick state gives the view gesture: the
// press record it keeps beside its hover record, and how far the point under
// the pointer has moved since the press (ViewGesture decides from that
// whether the press has become a drag), and a second reading of the last
// frame's pick pictures for a press that came before the next frame.
#pragma once

#include "zq/Vec.h"

class GesturePicks {
public:
    virtual ~GesturePicks() = default;
    // Reads the last drawn frame's pick pictures again at `cursor` (view
    // pixels) into the hover record, when that frame read the hover record
    // at the pointer and at another position: the pointer moved after the
    // frame and a press came before the next one, which then takes what lies
    // under the pointer where it is made. Otherwise nothing changes.
    virtual void pickAgainAt(const float cursor[2]) = 0;
    // Copies the hover record into the press record when the mode keeps one
    // for a press of `button` (GLFW); whether it did.
    virtual bool takePress(int button) = 0;
    // Clears the press record.
    virtual void clearPress() = 0;
    // The camera-space distance between the hover and the press records'
    // points; negative while either record is invalid.
    virtual double pressDistance() const = 0;
    // The hover record's camera-space point; false when it is invalid.
    virtual bool hoverPoint(zq::Vec3* point) const = 0;
};
