/*
 * Cuts the extension out of the path as a view and compares it with each word of the list in turn,
 * without copying either string.
 */
#include "document/FileExtension.h"

#include <algorithm>
#include <string_view>

bool hasExtension(const char* path, const char* list) {
    if (!path || !list) return false;
    std::string_view p(path);
    while (!p.empty() && p.back() == '.') p.remove_suffix(1);
    if (p.empty()) return false;
    const size_t dot = p.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? p : p.substr(dot + 1);

    constexpr std::string_view delims(" ,\t\n\r");
    std::string_view words(list);
    while (!words.empty()) {
        const size_t start = words.find_first_not_of(delims);
        if (start == std::string_view::npos) break;
        words.remove_prefix(start);
        // The last word has no delimiter after it, so find_first_of gives npos; the clamp keeps
        // remove_prefix within the view.
        const size_t end = std::min(words.find_first_of(delims), words.size());
        if (words.substr(0, end) == ext) return true;
        words.remove_prefix(end);
    }
    return false;
}
