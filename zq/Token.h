// Token.h - one token of a string split at a set of delimiter characters.
//
// Tokens are the maximal runs of characters not in the delimiter set, as the
// C tokenizer finds them: leading, trailing and repeated delimiters make no
// empty tokens. A file's extension is getToken(dst, path, -1, ".").
#pragma once

namespace zq {

// Copies token i of src (0 the first; -1 the last, -2 the one before) into
// dst and returns dst; null, with dst untouched, when there is no such token
// (or src or delims is null). dst must hold strlen(src) + 1 characters.
// src is not changed, and the caller's own strtok position is left alone.
char* getToken(char* dst, const char* src, int i, const char* delims);

}  // namespace zq
