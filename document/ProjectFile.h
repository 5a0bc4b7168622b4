// ProjectFile.h - project files on disk: load, save and import.
//
//   loadDocument(path, scratch, why)
//                                reads a project file, or imports a VOX file
//                                (last "."-token exactly "vox"), into the
//                                stage given; returns the path the document
//                                is now known by (a VOX file's with "zvr"
//                                for "vox"), or null on any failure, with the
//                                reason in *why (when given):
//                                  CannotOpen    missing, no permission, or not
//                                                a regular file (a folder, a
//                                                named pipe, a device), which
//                                                is refused without reading
//                                  NotADocument  empty, not a container, or a
//                                                container without a version;
//                                                a file whose first bytes are
//                                                not its format's is refused
//                                                before it is read whole
//                                  Damaged       a malformed or truncated file
//                                                (a container that begins with
//                                                its version entry, or a VOX
//                                                file), or one of a version
//                                                whose contents do not read
//                                  TooLarge      beyond the editor's limits,
//                                                the document budget included
//                                                (DocumentBudget.h): refused
//                                                before the document's grids
//                                                and meshes are made
//   saveDocument(path, stage, why)
//                                writes the stage as a "1.0" project file,
//                                adding ".zvr" unless the path ends in it;
//                                returns the path written, or null, with the
//                                path tried and the reason in *why (when
//                                given): the system's error where the file
//                                could not be made, written, synced or put
//                                in place, or WriteError::Unstorable for a
//                                stage the format cannot hold
//   importUnits(path, stage)     appends the units of a file to a stage
//
// A load fills the stage it is given also when it then fails, so callers pass
// a scratch stage and adopt it only on success. A malformed container prints
// "zqio:format error" (IOReader.h); no error ever leaves these functions.
//
// Saving never loses the old file: the bytes go to a new temporary file in
// the same folder, every write, the sync and the close are checked, and only
// then is it renamed over the target (zq/FileReplacement.h). On any failure the
// temporary file is removed, the target is left as it was and null is
// returned with the reason. A path that is a symbolic link saves over the file the link
// points to (the link stays); only a regular file or a new name is written
// (a named pipe or a device is refused); a replaced file keeps its
// permission bits; temporary files that a killed save left are removed.
//
// The returned text lives until the next load (loadDocument) or save
// (saveDocument); callers copy it at once.
#pragma once

#include <string>

#include "document/DocumentBudget.h"
#include "document/LoadError.h"
#include "document/Stage.h"
#include "zq/WriteResult.h"

// When the budget refused the document, *shortfall (when given) holds what
// it was found to need and what this machine allows; otherwise its needed
// is 0. When a VOX model or a project's layer is beyond a layer's limits,
// its modelSize holds that size (otherwise all 0).
const char* loadDocument(const char* path, Stage& stage, LoadError* why = nullptr,
                         DocumentBudget::Shortfall* shortfall = nullptr);
const char* saveDocument(const char* path, const Stage& stage, zq::WriteResult* why = nullptr);

// Loads path into a scratch stage and appends its units (sharing their
// layers) to target; re-meshes every unit of target and rebuilds its merged
// models. The current unit stays; layouts of the file are dropped. False, with
// target unchanged and the reason in *why, when the file does not load or
// when target and the file together would cost more than the budget (then
// *shortfall, when given, holds what the two together need).
bool importUnits(const std::string& path, Stage& target, LoadError* why = nullptr,
                 DocumentBudget::Shortfall* shortfall = nullptr);
