/*
 * Keeps the one dialog function that exports go through and turns its answer into a finished path.
 * askExportPath calls the installed function, gives up on a null function or an empty answer, and
 * hands the chosen name to ensureExtension, which decides by comparing tokens.
 */
#include "export/ExportPath.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "zq/Token.h"

namespace {

std::atomic<ExportDialogShower> shower{nullptr};

const ExportDialog kBlueprintDialog = {"save svg", "/blueprint.svg", "*.svg", "svg format", "svg"};

// Token i of text split at delims, as zq::getToken finds it.
std::optional<std::string> token(const std::string& text, int i, const char* delims) {
    // No token is longer than the text itself, so this size holds any of them with its ending
    // zero.
    std::vector<char> buf(text.size() + 1);
    if (!zq::getToken(buf.data(), text.c_str(), i, delims)) return std::nullopt;
    return std::string(buf.data());
}

}  // namespace

void setExportDialogShower(ExportDialogShower s) { shower = s; }

const ExportDialog& blueprintDialog() { return kBlueprintDialog; }

std::optional<std::string> askExportPath(const ExportDialog& d) {
    // A single load, so the function tested for null is the one called even if another is handed
    // in meanwhile.
    const ExportDialogShower show = shower;
    if (!show) return std::nullopt;
    std::optional<std::string> chosen = show(d);
    if (!chosen) return std::nullopt;
    std::string path = std::move(*chosen);
    if (!ensureExtension(path, d.extension)) return std::nullopt;
    return path;
}

bool ensureExtension(std::string& path, const char* extensions) {
    if (!extensions) return false;
    if (const std::optional<std::string> last = token(path, -1, ".")) {
        const std::string words(extensions);
        for (int i = 0;; ++i) {
            const std::optional<std::string> word = token(words, i, " ,\t\n\r");
            if (!word) break;
            if (*word == *last) return true;
        }
    }
    path += '.';
    path += extensions;
    return true;
}
