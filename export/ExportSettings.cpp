/*
 * Holds the paper table, the combo text built from it and the settings record, the latter two
 * created on first use.
 */
#include "export/ExportSettings.h"

#include <array>
#include <cstring>

const PaperSize paperSizes[3] = {
    {"A4 (297 x 210)", 297, 210},
    {"A3 (420 x 297)", 420, 297},
    {"A2 (594 x 420)", 594, 420},
};

const char* paperComboItems() {
    static const std::array<char, 256> items = [] {
        std::array<char, 256> a{};
        size_t at = 0;
        for (const PaperSize& p : paperSizes) {
            const size_t n = std::strlen(p.label);
            std::memcpy(a.data() + at, p.label, n + 1);
            // Steps past the label and its zero: labels of 14 characters start at 0, 15 and 30,
            // and the zero-filled array supplies the final zero at 45.
            at += n + 1;
        }
        return a;
    }();
    return items.data();
}

ExportSettings& exportSettings() {
    static ExportSettings settings;
    return settings;
}
