// WriteMessage.h - the message of a save or an export that failed.
//
// Under its first line, the caller's ("save error", "export error"), it names
// the file that failed and why, as the load error does (LoadMessage.h):
//   "save error"
//   "/home/ann/ship.zvr: permission denied"
// The reason is the one taken where the write failed (zq/WriteResult.h):
//   "permission denied"                       EACCES, EPERM
//   "read-only file system"                   EROFS
//   "no space left"                           ENOSPC, EDQUOT
//   "file too large"                          EFBIG
//   "is a folder"                             EISDIR
//   "a part of the path is not a folder"      ENOTDIR
//   "the folder does not exist"               ENOENT
//   "name too long"                           ENAMETOOLONG
//   "too many symbolic links"                 ELOOP
//   "input/output error"                      EIO
// any other error number as the system words it, and a writer's own refusal
// as WriteError words it ("not a regular file", ...). A path longer than 64
// bytes is shortened in its middle ("...").
#pragma once

#include <string>
#include <system_error>

#include "zq/WriteResult.h"

// The reason's words.
std::string writeReasonText(const std::error_code& why);

// The lines of the message, joined by line feeds.
std::string writeErrorText(const char* title, const zq::WriteResult& failed);

// Opens the "error" pop-up with that text and an "ok" that only closes it.
void showWriteError(const char* title, const zq::WriteResult& failed);
