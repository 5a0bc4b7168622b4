# cmake -DINPUT=file -DOUTPUT=source.cpp -DNAME=symbol -P EmbedFile.cmake
#
# Writes a C++ source that defines res::NAME (the file's bytes) and
# res::NAMESize (their count), for files that are built into the program.
foreach(var INPUT OUTPUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedFile.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# 16 bytes a line, each byte as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.
namespace res {
extern const unsigned char ${NAME}[];
extern const int ${NAME}Size;
alignas(4) const unsigned char ${NAME}[] = {
  ${bytes}
};
const int ${NAME}Size = ${size};
}  // namespace res
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
