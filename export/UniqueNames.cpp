/*
 * Makes names distinct in input order; suffixed results also count as used, so a later name equal
 * to one is renamed too.
 */
#include "export/UniqueNames.h"

#include <unordered_set>

std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    std::unordered_set<std::string> used;
    for (const std::string& base : names) {
        std::string name = base;
        for (int k = 2; used.count(name); ++k) name = base + "_" + std::to_string(k);
        used.insert(name);
        out.push_back(name);
    }
    return out;
}
