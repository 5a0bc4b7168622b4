// WriteMessage.cpp - "save error" or "export error", the file and why.
#include "app/WriteMessage.h"

#include <cctype>
#include <cerrno>

#include "app/LoadMessage.h"
#include "app/Popup.h"

namespace {

// The words of the error numbers a save meets, as this program puts them.
const char* knownReason(int errnoValue) {
    // Null for an unlisted number tells writeReasonText to fall back on the error's own message.
    switch (errnoValue) {
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "read-only file system";
        case ENOSPC:
        case EDQUOT:
            return "no space left";
        case EFBIG:
            return "file too large";
        case EISDIR:
            return "is a folder";
        case ENOTDIR:
            return "a part of the path is not a folder";
        case ENOENT:
            return "the folder does not exist";
        case ENAMETOOLONG:
            return "name too long";
        case ELOOP:
            return "too many symbolic links";
        case EIO:
            return "input/output error";
        default:
            return nullptr;
    }
}

}  // namespace

// Numbers are looked up as errno values only in the generic and system categories; in another
// category the same number may mean something else, so its own message is used.
std::string writeReasonText(const std::error_code& why) {
    if (why.category() == std::generic_category() || why.category() == std::system_category())
        if (const char* known = knownReason(why.value())) return known;
    std::string text = why.message();
    // Lower-cased to follow the colon in the message as the fixed phrases do. The cast is needed
    // because tolower is undefined for negative char values, which UTF-8 bytes can give.
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string writeErrorText(const char* title, const zq::WriteResult& failed) {
    const std::string reason = writeReasonText(failed.error());
    // Without a path the reason stands alone on the second line; with one it reads like
    // "/tmp/ship.zvr: permission denied".
    if (failed.path().empty()) return std::string(title) + "\n" + reason;
    return std::string(title) + "\n" + shortenedInMiddle(failed.path(), 30) + ": " + reason;
}

void showWriteError(const char* title, const zq::WriteResult& failed) {
    const std::string text = writeErrorText(title, failed);
    // When alloc returns null no pop-up is opened and the call just returns.
    if (Popup* p = Popup::alloc()) Popup::openMessage(p, "error", text.c_str(), nullptr, [] {}, nullptr);
}
