#include "app/NumberField.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <string>

namespace {

// The item whose text was last made active, and its values then.
struct TypingStart {
    ImGuiID id = 0;
    double values[3] = {};
};

TypingStart& typingStart() {
    static TypingStart start;
    return start;
}

// Whether the item just drawn is a text being typed, emptied (a drag or
// slider is one after a double click or Ctrl+click).
bool textEmptied() {
    const ImGuiContext& g = *GImGui;
    return ImGui::IsItemActive() && g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId &&
           g.InputTextState.CurLenW == 0;
}

// ImGui takes each text as it is typed, so emptying "0.80" a Backspace at a
// time would leave the 0 of "0." behind, and an empty text names no number:
// while the text is empty, the field holds the values it had when it was
// made active (the values before the widget ran in that frame). Returns
// whether the widget changed the values or they were restored.
template <class T>
bool keepWhenEmptied(T* values, const T* before, int n, bool changed) {
    TypingStart& start = typingStart();
    if (ImGui::IsItemActivated()) {
        start.id = GImGui->ActiveId;
        std::copy(before, before + n, start.values);
    }
    if (!textEmptied() || GImGui->ActiveId != start.id) return changed;
    bool restored = false;
    for (int i = 0; i < n; ++i) {
        const T old = T(start.values[i]);
        if (values[i] != old) {
            values[i] = old;
            restored = true;
        }
    }
    return changed || restored;
}

// Whether the text being typed names a number in digits (after blanks, a
// sign or one of ImGui's operators), as against "inf" or "nan".
bool typedNumeral() {
    const ImGuiInputTextState& state = GImGui->InputTextState;
    int i = 0;
    const auto at = [&](int k) { return k < state.CurLenW && k < state.TextW.Size ? state.TextW[k] : ImWchar(0); };
    while (at(i) == ' ' || at(i) == '\t' || at(i) == '+' || at(i) == '-' || at(i) == '*' || at(i) == '/') ++i;
    return (at(i) >= '0' && at(i) <= '9') || at(i) == '.';
}

// ImGui reads a number in digits past the type's range ("1e40" for a
// float) as infinity, which a field ignores like "inf" typed; such a number
// is as far out as the type goes, so it becomes the largest value of its
// sign and the panel clamps it like any other large number.
template <class T>
void takeFarAsLargest(bool changed, T* values, int n) {
    if (!changed) return;
    for (int i = 0; i < n; ++i)
        if (std::isinf(values[i]) && typedNumeral())
            values[i] = std::copysign(std::numeric_limits<T>::max(), values[i]);
}

// Hands a number a widget changed over to value when the field may take it.
template <class T>
bool handOver(bool changed, T typed, double bound, T& value) {
    if (!changed || !NumberField::accepts(typed, bound)) return false;
    value = typed;
    return true;
}

// ImGui reads an integer field's text into 64 bits, where a 32-bit read
// would wrap what it cannot hold; the values then take the nearest numbers
// within the 32-bit range. Returns whether a value changed.
bool takeWide(const long long* wide, int* values, int n) {
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        const int v = int(std::clamp<long long>(wide[i], INT_MIN, INT_MAX));
        changed |= v != values[i];
        values[i] = v;
    }
    return changed;
}

// A drag's format for the 64-bit value it is drawn with: its "%d" as "%lld".
std::string wideFormat(const char* format) {
    std::string wide = format ? format : "%d";
    const size_t at = wide.find("%d");
    if (at != std::string::npos) wide.replace(at, 2, "%lld");
    return wide;
}

}  // namespace

bool NumberField::accepts(double v, double bound) { return std::isfinite(v) && std::fabs(v) <= bound; }

bool NumberField::inputFloat(const char* id, float& value, float step, float fastStep, const char* format,
                             double bound, int flags) {
    float typed = value;
    bool changed = ImGui::InputFloat(id, &typed, step, fastStep, format, flags);
    takeFarAsLargest(changed, &typed, 1);
    changed = keepWhenEmptied(&typed, &value, 1, changed);
    return handOver(changed, typed, bound, value);
}

bool NumberField::inputFloat3(const char* id, float value[3], const char* format, double bound, int flags) {
    float typed[3] = {value[0], value[1], value[2]};
    const bool changed = ImGui::InputFloat3(id, typed, format, flags);
    takeFarAsLargest(changed, typed, 3);
    if (!keepWhenEmptied(typed, value, 3, changed)) return false;
    for (float v : typed)
        if (!accepts(v, bound)) return false;
    std::copy(typed, typed + 3, value);
    return true;
}

bool NumberField::inputDouble(const char* id, double& value, double step, double fastStep, const char* format,
                              double bound, int flags) {
    double typed = value;
    bool changed = ImGui::InputDouble(id, &typed, step, fastStep, format, flags);
    takeFarAsLargest(changed, &typed, 1);
    changed = keepWhenEmptied(&typed, &value, 1, changed);
    return handOver(changed, typed, bound, value);
}

bool NumberField::dragFloat(const char* id, float& value, float speed, float min, float max, const char* format) {
    float typed = value;
    bool changed = ImGui::DragFloat(id, &typed, speed, min, max, format);
    takeFarAsLargest(changed, &typed, 1);
    changed = keepWhenEmptied(&typed, &value, 1, changed);
    return handOver(changed, typed, kUnbounded, value);
}

bool NumberField::sliderFloat(const char* id, float& value, float min, float max, const char* format) {
    float typed = value;
    bool changed = ImGui::SliderFloat(id, &typed, min, max, format);
    takeFarAsLargest(changed, &typed, 1);
    changed = keepWhenEmptied(&typed, &value, 1, changed);
    return handOver(changed, typed, kUnbounded, value);
}

bool NumberField::inputInt(const char* id, int& value, int step, int fastStep, int flags) {
    const int before = value;
    long long wide = value;
    const long long steps[2] = {step, fastStep};
    const bool typed = ImGui::InputScalar(id, ImGuiDataType_S64, &wide, step > 0 ? &steps[0] : nullptr,
                                          fastStep > 0 ? &steps[1] : nullptr, "%lld", flags);
    const bool changed = typed && takeWide(&wide, &value, 1);
    return keepWhenEmptied(&value, &before, 1, changed);
}

bool NumberField::inputInt2(const char* id, int value[2]) {
    const int before[2] = {value[0], value[1]};
    long long wide[2] = {value[0], value[1]};
    const bool typed = ImGui::InputScalarN(id, ImGuiDataType_S64, wide, 2, nullptr, nullptr, "%lld", 0);
    const bool changed = typed && takeWide(wide, value, 2);
    return keepWhenEmptied(value, before, 2, changed);
}

bool NumberField::dragInt(const char* id, int& value, float speed, int min, int max, const char* format) {
    const int before = value;
    long long wide = value;
    const long long lo = min, hi = max;
    const bool moved = ImGui::DragScalar(id, ImGuiDataType_S64, &wide, speed, &lo, &hi, wideFormat(format).c_str());
    const bool changed = moved && takeWide(&wide, &value, 1);
    return keepWhenEmptied(&value, &before, 1, changed);
}
