// LoadMessage.cpp - "load error" and the line that says why.
#include "app/LoadMessage.h"

#include <algorithm>

#include "app/BudgetGuard.h"
#include "app/Popup.h"
#include "document/FileExtension.h"
#include "document/VoxelCodec.h"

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
    return "the document would need at least " + BudgetGuard::sizeText(s.needed, true) + "\nthis machine allows " +
           BudgetGuard::sizeText(s.allowed, false);
}

// The size of a model or layer too large for a layer, and the limit it
// breaks. A VOX model's sides are rounded up to 8 as it becomes a layer:
// when only that makes it too many voxels, the limit line says so.
std::string modelSizeText(const std::string& path, const int (&size)[3]) {
    static_assert(maxLayerVoxels == 192 * 192 * 192, "the limit line names 192 x 192 x 192");
    const std::string what = hasExtension(path.c_str(), "vox") ? "a model of " : "a layer of ";
    const std::string sides =
        std::to_string(size[0]) + " x " + std::to_string(size[1]) + " x " + std::to_string(size[2]);
    const std::string head = what + sides + " voxels\n";
    if (std::max({size[0], size[1], size[2]}) > maxLayerAxis)
        return head + "a layer is at most " + std::to_string(maxLayerAxis) + " voxels a side";
    const int64_t voxels = int64_t(size[0]) * size[1] * size[2];
    return head + "a layer holds at most 192 x 192 x 192 voxels" +
           (voxels <= maxLayerVoxels ? ", with sides rounded up to 8" : "");
}

bool hasModelSize(const DocumentBudget::Shortfall& s) { return s.modelSize[0] > 0; }

}  // namespace

std::string shortenedInMiddle(const std::string& text, size_t keep) {
    if (text.size() <= 2 * keep + 4) return text;
    size_t head = keep, tail = text.size() - keep;
    while (head > 0 && continuationByte(text[head])) --head;
    while (tail < text.size() && continuationByte(text[tail])) ++tail;
    return text.substr(0, head) + "..." + text.substr(tail);
}

std::string loadErrorText(const std::string& path, LoadError why, const DocumentBudget::Shortfall& shortfall) {
    std::string reason = reasonText(why);
    if (why == LoadError::TooLarge && hasModelSize(shortfall))
        reason = modelSizeText(path, shortfall.modelSize);
    else if (why == LoadError::TooLarge && shortfall.needed > 0)
        reason = budgetText(shortfall);
    // At most about 48 bytes of the name.
    return "load error\n" + shortenedInMiddle(fileNameOf(path), 22) + ": " + reason;
}

void showLoadError(const std::string& path, LoadError why, const DocumentBudget::Shortfall& shortfall) {
    const std::string text = loadErrorText(path, why, shortfall);
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text.c_str(), nullptr, [] {}, nullptr);
}
