// UniqueNames.h - bone names that the readers of an export can tell apart.
//
// Names are taken in order; a name that no earlier one holds stays as it is,
// a repeat gets "_2", "_3", ... (the first suffix still free), so the first
// bone of a name always keeps it: "bone.2", "bone.2", "bone.2_2" become
// "bone.2", "bone.2_2", "bone.2_2_2".
#pragma once

#include <string>
#include <vector>

std::vector<std::string> uniqueNames(const std::vector<std::string>& names);
