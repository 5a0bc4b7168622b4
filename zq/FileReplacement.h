// FileReplacement.h - replaces a file only once its whole new content is on
// disk.
//
//   zq::FileReplacement out;
//   if (!out.open(path)) return false;   // target refused or no temporary file
//   out.write(bytes, n);                 // every write checked
//   return out.commit();                 // fsync, close, rename over the target
//
// open() makes a new temporary file in the target's folder, named
// ".<name>.<pid>-<n>.tmp"; close() flushes it to the disk (fsync) and closes
// it; commit() renames it over the target. Until then the target is never
// touched, and a FileReplacement that fails, is discarded or is destroyed
// removes its temporary file: a failure at any step leaves the old file exactly
// as it was and nothing new beside it. commitAll() replaces several files
// together (a mesh and its texture): all of them, or none.
//
// The target is the file the path finally names: symbolic links are followed (a
// relative link from the link's own folder), so a link stays and points at the
// new file. Only a regular file that the user may write, or a new name, is
// replaced; a named pipe, a device, a socket or a folder is refused without
// being opened, and so is a file that a sticky folder (mode 1777) keeps for
// its owner and the folder's (the rename would be refused). A replaced file
// keeps its permission bits, and its owner and group where the process may
// set them.
//
// Temporary files of this naming that a killed save left beside the target are
// removed by the next open for that target: those whose process no longer runs,
// and this process's own that no FileReplacement holds. Files of any other
// name, and the temporary files of running processes, are left alone. (A
// process of another machine or process namespace writing into the same folder
// cannot be seen: its save would then fail and keep its old file.)
//
// Every failure keeps its reason (error(), result()): the system's errno
// where a call failed (making the temporary file, a write, the sync, the
// close, the rename), "is a folder" (EISDIR) or WriteError::NotARegularFile
// for a target refused, ELOOP for links that do not end, EPERM for a file a
// sticky folder keeps, and the errno of the access check for a file the
// user may not write. The first reason stays until the next open.
//
// For tests, `faults` makes writes, syncs or renames fail on purpose, as a full
// disk or a failing device would, across every FileReplacement of the process:
// a write or a create with ENOSPC, a sync or a rename with EIO.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <system_error>

#include "zq/WriteResult.h"

namespace zq {

class FileReplacement {
public:
    // Each count is how many more may succeed (bytes for writes); -1: no limit.
    struct Faults {
        long long writeBytes = -1;
        int creates = -1;
        int syncs = -1;
        int renames = -1;
    };
    static Faults faults;

    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement() { discard(); }

    // False when the path names something other than a regular file, when
    // its links do not end, or when no temporary file can be made. A file
    // already open is discarded first.
    bool open(const std::string& path);
    bool isOpen() const { return fd >= 0; }
    // All n bytes, or false (and every later call fails).
    bool write(const void* data, size_t n);
    // fsync and close; the content waits for commit. False after any failure.
    bool close();
    // close() if needed, then the rename. False, with the target unchanged
    // and the reason, after any failure.
    WriteResult commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    // Commits every file, or leaves every target as it was: a rename that
    // fails puts back the files already replaced (kept meanwhile as hard
    // links of this naming) and removes the new ones that had no old file.
    // A failure names the first file that failed, with its reason.
    static WriteResult commitAll(std::initializer_list<FileReplacement*> files);

    const std::string& path() const { return requested; }  // as open() was given it
    const std::string& targetPath() const { return target; }
    const std::string& temporaryPath() const { return temporary; }
    // Why the last open, or a call since, failed; empty while none did.
    const std::error_code& error() const { return why; }
    // That reason with the path given to open, or true while nothing failed.
    WriteResult result() const { return why ? WriteResult(why, requested) : WriteResult(); }

private:
    int fd = -1;
    bool failed = false;
    bool closed = false;  // synced and closed, waiting for the rename
    std::string requested;  // the path as open() was given it
    std::string target;
    std::string temporary;
    std::error_code why;

    bool prepare();
    // Keeps the first reason of a failure; false, for the caller to return.
    bool fail(std::error_code reason);
    bool failWithErrno(int errnoValue) { return fail(std::error_code(errnoValue, std::generic_category())); }
};

}  // namespace zq
