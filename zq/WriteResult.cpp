// WriteResult.cpp - the writers' own reasons as an error category.
#include "zq/WriteResult.h"

namespace zq {

namespace {

// Turns WriteError values into std::error_code: a code carries the enumerator's number and the
// shared category, which maps that number back to a phrase.
class WriteErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "write"; }
    std::string message(int value) const override {
        switch (WriteError(value)) {
            case WriteError::NotARegularFile:
                return "not a regular file";
            case WriteError::Unstorable:
                return "holds what the file format cannot store";
            case WriteError::NothingToWrite:
                return "nothing to write";
        }
        // Reached for a number without an enumerator, such as 0.
        return "cannot be written";
    }
};

}  // namespace

const std::error_category& writeErrorCategory() {
    // Error codes compare categories by address, so all must share this one instance.
    static const WriteErrorCategory category;
    return category;
}

std::error_code make_error_code(WriteError e) { return std::error_code(int(e), writeErrorCategory()); }

}  // namespace zq
