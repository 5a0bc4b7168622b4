#include "app/ViewGesture.h"

#include "app/ToolEvent.h"

#include <GLFW/glfw3.h>

namespace {

// The tool holding the gesture and its held buttons, one bit per GLFW button.
CoreIF* owner = nullptr;
unsigned buttons = 0;

// The press record.
struct Press {
    int button = kNoButton;
    GesturePicks* picks = nullptr;
    CoreIF* tool = nullptr;
    bool latched = false;      // a drag for its tool
    bool gateLatched = false;  // other buttons held back
};
Press press;

unsigned bitOf(int button) {
    return button >= GLFW_MOUSE_BUTTON_1 && button <= GLFW_MOUSE_BUTTON_LAST ? 1u << button : 0u;
}

// How far the point under the pointer has moved since the press; negative
// while there is no press or either pick record is invalid.
double movedSincePress() {
    if (press.button == kNoButton || !press.picks) return -1;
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

void ViewGesture::route(CoreIF* target, const ToolEvent& event) {
    const unsigned bit = bitOf(event.button);
    if (!bit) return;
    if (event.action == GLFW_PRESS) {
        CoreIF* t = owner ? owner : target;
        if (!t) return;
        owner = t;
        buttons |= bit;
        t->onMouseButton(event);
    } else if (event.action == GLFW_RELEASE && (buttons & bit)) {
        CoreIF* t = owner;
        letGo(bit);
        t->onMouseButton(event);
    }
}

void ViewGesture::end(const std::function<void(int button)>& release) {
    for (int b = GLFW_MOUSE_BUTTON_1; b <= GLFW_MOUSE_BUTTON_LAST && owner; ++b) {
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
    if (moved < 0) return kNoButton;
    if (!press.latched) press.latched = moved > dragThreshold() / 2;
    return press.latched ? press.button : kNoButton;
}

int ViewGesture::gateButton() {
    const double moved = movedSincePress();
    if (moved < 0) return kNoButton;
    if (!press.gateLatched) press.gateLatched = press.latched || moved > kGateThreshold / 2;
    return press.gateLatched ? press.button : kNoButton;
}

bool ViewGesture::dragLatched() { return press.latched; }

double ViewGesture::dragThreshold() { return press.tool ? press.tool->dragThreshold() : 1.0; }

void ViewGesture::endPress() {
    if (press.picks) press.picks->clearPress();
    press.picks = nullptr;
    press.button = kNoButton;
    press.tool = nullptr;
    press.latched = false;
    press.gateLatched = false;
}

// The event record's questions about the gesture are answered here, beside
// the gesture, so that the record (which the tool interface declares) needs
// nothing of the gesture's files.
int ToolEvent::pressedButton() const { return fromView ? ViewGesture::pressedButton() : kNoButton; }

int ToolEvent::dragButton() const { return fromView ? ViewGesture::dragButton() : kNoButton; }

CoreIF* ToolEvent::gestureOwner() const { return fromView ? ViewGesture::tool() : nullptr; }
