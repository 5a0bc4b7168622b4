# Builds the icons' pixels into the res library: the drawing code of res/draw
# runs at build time in a small host program (EmbedIcons), which writes a
# generated source holding every icon's pixels (res/IconPixels.h), so the
# program copies its icons instead of drawing them at every start.
file(GLOB icon_drawing_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/draw/Canvas.*
     ${CMAKE_CURRENT_LIST_DIR}/draw/Icons.*)
zevra_library(icon_drawing FILES ${icon_drawing_sources} USES zq)

add_executable(EmbedIcons ${CMAKE_CURRENT_LIST_DIR}/draw/EmbedIcons.cpp)
target_link_libraries(EmbedIcons PRIVATE icon_drawing)

set(ZEVRA_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/res/IconPixels.cpp)
add_custom_command(
  OUTPUT ${ZEVRA_ICON_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/res
  COMMAND EmbedIcons ${ZEVRA_ICON_SOURCE}
  DEPENDS EmbedIcons
  COMMENT "Drawing the built-in icons into ${ZEVRA_ICON_SOURCE}"
  VERBATIM)
target_sources(res PRIVATE ${ZEVRA_ICON_SOURCE})
