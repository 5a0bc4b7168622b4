// NumberField.h - the typed number fields of every panel.
//
// Each field edits a copy of its value and hands the typed number over only
// when it is finite and within the field's bound: a number typed past the
// float range (forty nines become infinity) or past the bound leaves the
// value as it was, so nothing a document cannot hold or a writer cannot
// write gets in through a field. The bound of document values is
// ValueBounds::kMaxCoordinate unless the field says otherwise.
#pragma once

class NumberField {
public:
    // ImGui::InputFloat on value; true when value took a new number.
    static bool inputFloat(const char* id, float& value, float step, float fastStep, const char* format,
                           double bound, int flags = 0);
    // ImGui::InputFloat3 on three values; all three or none are taken.
    static bool inputFloat3(const char* id, float value[3], const char* format, double bound, int flags = 0);
    // ImGui::InputDouble on value.
    static bool inputDouble(const char* id, double& value, double step, double fastStep, const char* format,
                            double bound, int flags = 0);
    // ImGui::DragFloat on value, whose typed numbers (Ctrl+click) are kept
    // within [min, max] as the drag keeps its own.
    static bool dragFloat(const char* id, float& value, float speed, float min, float max, const char* format);
    // ImGui::SliderFloat on value, typed numbers kept within [min, max] too.
    static bool sliderFloat(const char* id, float& value, float min, float max, const char* format);

    // Whether a typed number may be taken: finite and within +-bound.
    static bool accepts(double v, double bound);
};
