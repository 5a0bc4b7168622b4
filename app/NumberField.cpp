#include "app/NumberField.h"

#include <imgui.h>

#include <algorithm>

namespace {

// Hands a number a widget changed over to value when the field may take it.
template <class T>
bool handOver(bool changed, T typed, double bound, T& value) {
    if (!changed || !NumberField::accepts(typed, bound)) return false;
    value = typed;
    return true;
}

}  // namespace

bool NumberField::accepts(double v, double bound) { return std::isfinite(v) && std::fabs(v) <= bound; }

bool NumberField::inputFloat(const char* id, float& value, float step, float fastStep, const char* format,
                             double bound, int flags) {
    float typed = value;
    const bool changed = ImGui::InputFloat(id, &typed, step, fastStep, format, flags);
    return handOver(changed, typed, bound, value);
}

bool NumberField::inputFloat3(const char* id, float value[3], const char* format, double bound, int flags) {
    float typed[3] = {value[0], value[1], value[2]};
    if (!ImGui::InputFloat3(id, typed, format, flags)) return false;
    for (float v : typed)
        if (!accepts(v, bound)) return false;
    std::copy(typed, typed + 3, value);
    return true;
}

bool NumberField::inputDouble(const char* id, double& value, double step, double fastStep, const char* format,
                              double bound, int flags) {
    double typed = value;
    const bool changed = ImGui::InputDouble(id, &typed, step, fastStep, format, flags);
    return handOver(changed, typed, bound, value);
}

bool NumberField::dragFloat(const char* id, float& value, float speed, float min, float max, const char* format) {
    float typed = value;
    const bool changed = ImGui::DragFloat(id, &typed, speed, min, max, format);
    return handOver(changed, typed, kUnbounded, value);
}

bool NumberField::sliderFloat(const char* id, float& value, float min, float max, const char* format) {
    float typed = value;
    const bool changed = ImGui::SliderFloat(id, &typed, min, max, format);
    return handOver(changed, typed, kUnbounded, value);
}
