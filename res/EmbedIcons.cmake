# Builds the icons' pixels into the res library: the drawing code of res/draw
# runs at build time in a small host program (EmbedIcons), which writes a
# generated source holding every icon's pixels (res/IconPixels.h), so the
# program copies its icons instead of drawing them at every start.
add_library(icon_drawing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/draw/Canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/draw/Icons.cpp)
target_include_directories(icon_drawing PUBLIC ${CMAKE_SOURCE_DIR})
# The drawing needs only the header-only parts of zq (Mem, Vec).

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
