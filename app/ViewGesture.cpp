#include "app/ViewGesture.h"

#include <GLFW/glfw3.h>

namespace {

// The tool holding the gesture and its held buttons, one bit per GLFW button.
CoreIF* owner = nullptr;
unsigned buttons = 0;

// The press record.
struct Press {
    int button = -1;
    GesturePicks* picks = nullptr;
    CoreIF* tool = nullptr;
    bool latched = false;      // a drag for its tool
    bool gateLatched = false;  // other buttons held back
};
Press press;

unsigned bitOf(int button) { return button >= 0 && button < 32 ? 1u << button : 0u; }

// How far the point under the pointer has moved since the press; negative
// while there is no press or either pick record is invalid.
double movedSincePress() {
    if (press.button < 0 || !press.picks) return -1;
    return press.picks->pressDistance();
}

void letGo(unsigned bit) {
    buttons &= ~bit;
    if (!buttons) owner = nullptr;
}

}  // namespace

bool ViewGesture::held() { return owner != nullptr; }

bool ViewGesture::holds(int button) { return owner && (buttons & bitOf(button)); }

CoreIF* ViewGesture::tool() { return owner; }

void ViewGesture::route(CoreIF* target, int button, int action, int mods) {
    const unsigned bit = bitOf(button);
    if (!bit) return;
    if (action == GLFW_PRESS) {
        CoreIF* t = owner ? owner : target;
        if (!t) return;
        owner = t;
        buttons |= bit;
        t->onMouseButton(button, action, mods);
    } else if (action == GLFW_RELEASE && (buttons & bit)) {
        CoreIF* t = owner;
        letGo(bit);
        t->onMouseButton(button, action, mods);
    }
}

void ViewGesture::end(const std::function<void(int button)>& release) {
    for (int b = 0; b < 32 && owner; ++b) {
        if (!(buttons & bitOf(b))) continue;
        release(b);
        letGo(bitOf(b));
    }
}

void ViewGesture::takePress(GesturePicks& picks, int button, CoreIF* target) {
    press.picks = &picks;
    if (!picks.takePress(button)) return;
    press.button = button;
    press.tool = owner ? owner : target;
    press.latched = false;
    press.gateLatched = false;
}

int ViewGesture::pressedButton() { return press.button; }

int ViewGesture::dragButton() {
    const double moved = movedSincePress();
    if (moved < 0) return -1;
    if (!press.latched) press.latched = moved > dragThreshold() / 2;
    return press.latched ? press.button : -1;
}

int ViewGesture::gateButton() {
    const double moved = movedSincePress();
    if (moved < 0) return -1;
    if (!press.gateLatched) press.gateLatched = press.latched || moved > kGateThreshold / 2;
    return press.gateLatched ? press.button : -1;
}

bool ViewGesture::dragLatched() { return press.latched; }

double ViewGesture::dragThreshold() { return press.tool ? press.tool->dragThreshold() : 1.0; }

void ViewGesture::endPress() {
    if (press.picks) press.picks->clearPress();
    press.picks = nullptr;
    press.button = -1;
    press.tool = nullptr;
    press.latched = false;
    press.gateLatched = false;
}
