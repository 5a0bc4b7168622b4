// GesturePicks.h - what a mode's pick state gives the view gesture: the
// press record it keeps beside its hover record, and how far the point under
// the pointer has moved since the press (ViewGesture decides from that
// whether the press has become a drag).
#pragma once

#include "zq/Vec.h"

class GesturePicks {
public:
    virtual ~GesturePicks() = default;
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
