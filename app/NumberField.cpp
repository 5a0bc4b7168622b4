#include "app/NumberField.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

bool NumberField::accepts(double v, double bound) { return std::isfinite(v) && std::fabs(v) <= bound; }

bool NumberField::inputFloat(const char* id, float& value, float step, float fastStep, const char* format,
                             double bound, int flags) {
    float typed = value;
    if (!ImGui::InputFloat(id, &typed, step, fastStep, format, flags) || !accepts(typed, bound)) return false;
    value = typed;
    return true;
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
    if (!ImGui::InputDouble(id, &typed, step, fastStep, format, flags) || !accepts(typed, bound)) return false;
    value = typed;
    return true;
}

bool NumberField::dragFloat(const char* id, float& value, float speed, float min, float max, const char* format) {
    float typed = value;
    if (!ImGui::DragFloat(id, &typed, speed, min, max, format) || !std::isfinite(typed)) return false;
    value = std::clamp(typed, min, max);
    return true;
}

bool NumberField::sliderFloat(const char* id, float& value, float min, float max, const char* format) {
    float typed = value;
    if (!ImGui::SliderFloat(id, &typed, min, max, format) || !std::isfinite(typed)) return false;
    value = std::clamp(typed, min, max);
    return true;
}
