// LoadMessage.cpp - "load error" and the line that says why.
#include "app/LoadMessage.h"

#include "app/Popup.h"

namespace {

// The last part of a path; a folder's path may end in separators.
std::string fileNameOf(const std::string& path) {
    const size_t end = path.find_last_not_of("\\/");
    if (end == std::string::npos) return path;
    const size_t slash = path.find_last_of("\\/", end);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most about 48 bytes: the start and the end of a long name around "...",
// cut between UTF-8 characters.
std::string shortened(const std::string& name) {
    const size_t keep = 22;
    if (name.size() <= 2 * keep + 4) return name;
    size_t head = keep, tail = name.size() - keep;
    while (head > 0 && continuationByte(name[head])) --head;
    while (tail < name.size() && continuationByte(name[tail])) ++tail;
    return name.substr(0, head) + "..." + name.substr(tail);
}

const char* reasonText(LoadError why) {
    switch (why) {
        case LoadError::NotADocument:
            return "not a project or VOX file";
        case LoadError::Damaged:
            return "damaged or of an unknown version";
        case LoadError::TooLarge:
            return "beyond the editor's limits";
        case LoadError::NotAnImage:
            return "not a PNG, BMP or JPEG picture";
        case LoadError::CannotOpen:
        case LoadError::None:
            break;
    }
    return "cannot be opened";
}

// What a refused document needs beside what this machine allows.
std::string budgetText(const DocumentBudget::Shortfall& s) {
    constexpr int64_t MB = int64_t(1) << 20;
    return "the document would need at least " + std::to_string((s.needed + MB - 1) / MB) +
           " MB\nthis machine allows " + std::to_string(s.allowed / MB) + " MB";
}

}  // namespace

std::string loadErrorText(const std::string& path, LoadError why, const DocumentBudget::Shortfall& shortfall) {
    const bool budget = why == LoadError::TooLarge && shortfall.needed > 0;
    return "load error\n" + shortened(fileNameOf(path)) + ": " + (budget ? budgetText(shortfall) : reasonText(why));
}

void showLoadError(const std::string& path, LoadError why, const DocumentBudget::Shortfall& shortfall) {
    const std::string text = loadErrorText(path, why, shortfall);
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text.c_str(), nullptr, [] {}, nullptr);
}
