# Builds the user-interface font into the res library: at build time the
# TrueType file becomes a generated source holding its bytes (EmbedFile.cmake),
# so the program reads nothing from disk for its font.
find_file(ZEVRA_FONT_FILE Roboto-Medium.ttf
  PATHS /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
  NO_DEFAULT_PATH REQUIRED)
set(ZEVRA_FONT_SOURCE ${CMAKE_BINARY_DIR}/generated/res/FontFile.cpp)
add_custom_command(
  OUTPUT ${ZEVRA_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${ZEVRA_FONT_FILE} -DOUTPUT=${ZEVRA_FONT_SOURCE}
          -DNAME=fontFile -P ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake
  DEPENDS ${ZEVRA_FONT_FILE} ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake
  COMMENT "Embedding ${ZEVRA_FONT_FILE}"
  VERBATIM)
target_sources(res PRIVATE ${ZEVRA_FONT_SOURCE})
