// NumberField.h - the typed number fields of every panel.
//
// Each field edits a copy of its value and hands the typed number over only
// when it is finite: "inf" or "nan" typed leaves the value as it was. A
// number in digits past the type's range ("1e40", forty nines: infinity as
// ImGui reads them) is taken as that far, the largest value of its sign.
// What the value then becomes is the panel's rule, applied to whatever the
// field took: a panel that clamps clamps any number, however far out, and a
// drag or slider keeps a number typed into it as typed, also outside its
// range. A drag opens for typing at a double click; Ctrl+click would open
// either, but the shell hands Ctrl to ImGui only while a text field takes
// the keyboard. A field may name a bound beyond which it takes no number either; the fields
// of document values that the project files keep within a range name it
// (ValueBounds.h), so that what is typed can be saved. An integer field
// reads its text as a 64-bit number and brings it within the 32-bit range,
// where the panel's own bounds then apply: a number typed however large
// clamps instead of wrapping around (3000000000 read as 32 bits would be
// -1294967296). A drag's range bounds the drag only, as for floats.
// ImGui takes each text as it is typed; an emptied text names no number, so
// while a field's text is empty the field holds the value it had when it was
// made active (emptying "0.80" a Backspace at a time passes "0." and would
// otherwise leave 0 behind).
#pragma once

#include <cmath>

class NumberField {
public:
    static constexpr double kUnbounded = HUGE_VAL;

    // ImGui::InputFloat on value; true when value took a new number.
    static bool inputFloat(const char* id, float& value, float step, float fastStep, const char* format,
                           double bound = kUnbounded, int flags = 0);
    // ImGui::InputFloat3 on three values; all three or none are taken.
    static bool inputFloat3(const char* id, float value[3], const char* format, double bound = kUnbounded,
                            int flags = 0);
    // ImGui::InputDouble on value.
    static bool inputDouble(const char* id, double& value, double step, double fastStep, const char* format,
                            double bound = kUnbounded, int flags = 0);
    // ImGui::DragFloat on value: a drag stays within [min, max], a typed
    // number (Ctrl+click) is kept as typed.
    static bool dragFloat(const char* id, float& value, float speed, float min, float max, const char* format);
    // ImGui::SliderFloat on value, with the same rule.
    static bool sliderFloat(const char* id, float& value, float min, float max, const char* format);

    // ImGui::InputInt, InputInt2 and DragInt on integer values, which an
    // emptied text leaves as they were too. A drag's format shows its value
    // with one "%d".
    static bool inputInt(const char* id, int& value, int step, int fastStep, int flags = 0);
    static bool inputInt2(const char* id, int value[2]);
    static bool dragInt(const char* id, int& value, float speed, int min, int max, const char* format);

    // Whether a typed number may be taken: finite and within +-bound.
    static bool accepts(double v, double bound);
};
