// LoadMessage.h - the message of a failed open or import.
//
// The "error" pop-up says "load error" and, on a second line, the file's name
// and why it did not load:
//   "ship.zvr: cannot be opened"                  missing, no permission, not a regular file
//   "ship.zvr: not a project or VOX file"
//   "ship.zvr: damaged or of an unknown version"
//   "ship.zvr: beyond the editor's limits"          layer size, layers, bones, memory budget
//   "photo.png: not a PNG, BMP or JPEG picture"     a reference image
// A document the memory budget refused says, in place of the limits line,
// what it needs and what this machine allows (rounded up and down to MB):
//   "ship.zvr: the document would need at least 1300 MB"
//   "this machine allows 1024 MB"
// A VOX model or a project's layer larger than a layer may be says its size
// (as the file gives it) and the limit it breaks:
//   "ship.vox: a model of 256 x 256 x 256 voxels"
//   "a layer holds at most 192 x 192 x 192 voxels"
// or "a layer is at most 512 voxels a side"; ", with sides rounded up to 8"
// follows the first when only the rounding of a VOX model's sides to
// multiples of 8 makes it too many voxels.
// A name longer than 48 bytes is shortened in its middle ("...").
#pragma once

#include <string>

#include "document/DocumentBudget.h"
#include "document/LoadError.h"

// The text with its middle put as "..." when it is longer than 2 * keep + 4
// bytes: `keep` bytes of its start and of its end, cut between UTF-8
// characters.
std::string shortenedInMiddle(const std::string& text, size_t keep);

// The lines of the message, joined by line feeds.
std::string loadErrorText(const std::string& path, LoadError why, const DocumentBudget::Shortfall& shortfall = {});

// Opens the "error" pop-up with that text and an "ok" that only closes it.
void showLoadError(const std::string& path, LoadError why, const DocumentBudget::Shortfall& shortfall = {});
