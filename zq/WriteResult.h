// WriteResult.h - whether a file was written and, when it was not, which
// file and why.
//
// Every writer of a file returns one. It is true when the file is complete
// and in place; otherwise it names the file that failed (the path as the
// writer was given it: a mesh's or its texture's) and the reason, taken where
// the failure happened:
// - the system's error (errno, std::generic_category()) when the system
//   refused: at the making of the temporary file, a write, the sync, the
//   close or the rename (FileReplacement.h), or a folder in the way;
// - a WriteError when the writer itself refused: the path names something
//   other than a regular file, or what was to be written cannot be stored in
//   the file's format, or there was nothing to write.
//
//   const zq::WriteResult written = writeSomething(path);
//   if (!written) show(written.path(), written.error());
#pragma once

#include <string>
#include <system_error>

namespace zq {

enum class WriteError {
    NotARegularFile = 1,  // a named pipe, a device or a socket
    Unstorable,           // numbers or contents the file's format cannot hold
    NothingToWrite,       // an empty picture, a unit without a mesh
};

// The category of WriteError; its messages are short lower-case phrases.
const std::error_category& writeErrorCategory();
std::error_code make_error_code(WriteError e);

class WriteResult {
public:
    // Written.
    WriteResult() = default;
    // Not written: why, and the file it was about.
    WriteResult(std::error_code why, std::string path) : why_(why), path_(std::move(path)) {}
    WriteResult(WriteError why, std::string path) : WriteResult(make_error_code(why), std::move(path)) {}
    // The same for a writer's C path, which may be null (then no path).
    WriteResult(WriteError why, const char* path) : WriteResult(make_error_code(why), path ? path : "") {}
    // The system's error number (errno) as the reason.
    static WriteResult systemError(int errnoValue, std::string path) {
        return WriteResult(std::error_code(errnoValue, std::generic_category()), std::move(path));
    }

    // True when the file was written.
    explicit operator bool() const { return !why_; }
    const std::error_code& error() const { return why_; }
    const std::string& path() const { return path_; }

private:
    std::error_code why_;
    std::string path_;
};

}  // namespace zq

template <>
struct std::is_error_code_enum<zq::WriteError> : std::true_type {};
