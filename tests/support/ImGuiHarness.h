// ImGuiHarness.h - a Dear ImGui context without a window or renderer, for
// testing widgets and pop-ups: frames are begun and ended by hand and the
// mouse is placed through ImGui's IO. The context current before it is
// current again when it goes, so it may live beside a real window's.
#pragma once

#include <imgui.h>

class ImGuiHarness {
public:
    ImGuiHarness(float width = 1150, float height = 760);
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    void newFrame();
    void endFrame();
    void setMouse(float x, float y, bool leftDown);

    // The ID an item labelled `label` gets directly inside the window named `window`.
    static ImGuiID itemId(const char* window, const char* label);
    // The item hovered after the last frame.
    static ImGuiID hoveredId();
    // Finds a point over item `id` of window `window` by sweeping the window
    // with the mouse one frame per point, drawing with `draw`. Returns false
    // when no point of the window hovers it.
    template <class Draw>
    bool findItem(const char* window, ImGuiID id, Draw draw, ImVec2* out);

private:
    bool windowRect(const char* window, ImVec2* min, ImVec2* max);
    ImGuiContext* ctx_;
    ImGuiContext* previous_;
};

template <class Draw>
bool ImGuiHarness::findItem(const char* window, ImGuiID id, Draw draw, ImVec2* out) {
    // Auto-resizing windows take a few frames to reach their size.
    for (int i = 0; i < 3; ++i) {
        newFrame();
        draw();
        endFrame();
    }
    ImVec2 lo, hi;
    if (!windowRect(window, &lo, &hi)) return false;
    for (float y = lo.y + 2; y < hi.y; y += 4) {
        for (float x = lo.x + 2; x < hi.x; x += 8) {
            setMouse(x, y, false);
            newFrame();
            draw();
            endFrame();
            if (hoveredId() == id) {
                *out = ImVec2(x, y);
                return true;
            }
        }
    }
    return false;
}
