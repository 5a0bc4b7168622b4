#include "app/ViewGesture.h"

#include <GLFW/glfw3.h>

namespace {

// The tool holding the gesture and its held buttons, one bit per GLFW button.
CoreIF* owner = nullptr;
unsigned buttons = 0;

unsigned bitOf(int button) { return button >= 0 && button < 32 ? 1u << button : 0u; }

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
