// FileExtension.h - the file-name test of the project-file entry points.
//
// hasExtension(path, list) is true when the last "."-separated token of path
// (runs of dots are one boundary, empty tokens are skipped, a path without a
// dot is its own token) equals one of the words of list, split at blanks,
// commas, tabs, line feeds and carriage returns. Case-sensitive; false when
// either argument is null or path has no token. Only the text after the last
// dot counts, directory part included. No length limit applies.
//
//   hasExtension("dir/a.zvr", "zvr") == true;  hasExtension("a.ZVR", "zvr") == false
#pragma once

bool hasExtension(const char* path, const char* list);
