#include "app/ViewGesture.h"

#include <GLFW/glfw3.h>

#include "app/CoreData.h"
#include "app/ToolEvent.h"

namespace {

// The gesture is the shell's (CoreData::shell.gesture).
GestureState& gesture() { return CoreData::shell.gesture; }

unsigned bitOf(int button) {
    return button >= GLFW_MOUSE_BUTTON_1 && button <= GLFW_MOUSE_BUTTON_LAST ? 1u << button : 0u;
}

// How far the point under the pointer has moved since the press; negative
// while there is no press or either pick record is invalid.
double movedSincePress() {
    if (gesture().press.button == kNoButton || !gesture().press.picks) return -1;
    return gesture().press.picks->pressDistance();
}

void letGo(unsigned bit) {
    gesture().buttons &= ~bit;
    if (!gesture().buttons) gesture().owner = nullptr;
}

}  // namespace

bool ViewGesture::held() { return gesture().owner != nullptr; }

bool ViewGesture::holds(int button) { return gesture().owner && (gesture().buttons & bitOf(button)); }

CoreIF* ViewGesture::tool() { return gesture().owner; }

void ViewGesture::route(CoreIF* target, const ToolEvent& event) {
    const unsigned bit = bitOf(event.button);
    if (!bit) return;
    if (event.action == GLFW_PRESS) {
        CoreIF* t = gesture().owner ? gesture().owner : target;
        if (!t) return;
        gesture().owner = t;
        gesture().buttons |= bit;
        t->onMouseButton(event);
    } else if (event.action == GLFW_RELEASE && (gesture().buttons & bit)) {
        CoreIF* t = gesture().owner;
        letGo(bit);
        t->onMouseButton(event);
    }
}

void ViewGesture::end(const std::function<void(int button)>& release) {
    for (int b = GLFW_MOUSE_BUTTON_1; b <= GLFW_MOUSE_BUTTON_LAST && gesture().owner; ++b) {
        if (!(gesture().buttons & bitOf(b))) continue;
        release(b);
        letGo(bitOf(b));
    }
}

void ViewGesture::takePress(GesturePicks& picks, int button, CoreIF* target) {
    gesture().press.picks = &picks;
    if (!picks.takePress(button)) return;
    gesture().press.button = button;
    gesture().press.tool = gesture().owner ? gesture().owner : target;
    gesture().press.latched = false;
    gesture().press.gateLatched = false;
}

int ViewGesture::pressedButton() { return gesture().press.button; }

int ViewGesture::dragButton() {
    const double moved = movedSincePress();
    if (moved < 0) return kNoButton;
    if (!gesture().press.latched) gesture().press.latched = moved > dragThreshold() / 2;
    return gesture().press.latched ? gesture().press.button : kNoButton;
}

int ViewGesture::gateButton() {
    const double moved = movedSincePress();
    if (moved < 0) return kNoButton;
    if (!gesture().press.gateLatched)
        gesture().press.gateLatched = gesture().press.latched || moved > kGateThreshold / 2;
    return gesture().press.gateLatched ? gesture().press.button : kNoButton;
}

bool ViewGesture::dragLatched() { return gesture().press.latched; }

double ViewGesture::dragThreshold() { return gesture().press.tool ? gesture().press.tool->dragThreshold() : 1.0; }

void ViewGesture::endPress() {
    if (gesture().press.picks) gesture().press.picks->clearPress();
    gesture().press = {};
}

namespace {

// The gesture's answers for the event records the controllers build.
class Answers final : public GestureAnswers {
public:
    int pressedButton() const override { return ViewGesture::pressedButton(); }
    int dragButton() const override { return ViewGesture::dragButton(); }
    CoreIF* owner() const override { return ViewGesture::tool(); }
};

}  // namespace

const GestureAnswers& ViewGesture::answers() {
    static const Answers answers;
    return answers;
}
