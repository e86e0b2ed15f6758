# Dear ImGui from Debian's source package (fetched by tools/setup.sh), built with our config.
set(SELVARO_IMGUI_DIR "${PROJECT_SOURCE_DIR}/.deps/imgui" CACHE PATH "Dear ImGui source tree")
if(NOT EXISTS "${SELVARO_IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui source not found in ${SELVARO_IMGUI_DIR}: run tools/setup.sh first")
endif()

add_library(imgui STATIC
  ${SELVARO_IMGUI_DIR}/imgui.cpp
  ${SELVARO_IMGUI_DIR}/imgui_draw.cpp
  ${SELVARO_IMGUI_DIR}/imgui_tables.cpp
  ${SELVARO_IMGUI_DIR}/imgui_widgets.cpp
  ${SELVARO_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${SELVARO_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui SYSTEM PUBLIC
  ${SELVARO_IMGUI_DIR} ${SELVARO_IMGUI_DIR}/misc/cpp ${SELVARO_IMGUI_DIR}/misc/freetype
  ${PROJECT_SOURCE_DIR}/src/imgui_config)
target_compile_definitions(imgui PUBLIC IMGUI_USER_CONFIG="selvaro_imconfig.h")
target_compile_options(imgui PRIVATE -w)  # third-party code: its warnings are not ours to fix
target_link_libraries(imgui PUBLIC PkgConfig::FREETYPE)

# The GLFW + OpenGL 3 backends, only for the program itself.
add_library(imgui_backends STATIC
  ${SELVARO_IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${SELVARO_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_backends SYSTEM PUBLIC ${SELVARO_IMGUI_DIR}/backends)
target_link_libraries(imgui_backends PUBLIC imgui PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})
# The renderer calls OpenGL through the system's headers and libOpenGL, which
# exports every OpenGL 3 function, not through the bundled loader: this
# version's loader fills one function pointer more than its table holds and
# overwrites whatever follows it in memory.
target_compile_definitions(imgui_backends PRIVATE IMGUI_IMPL_OPENGL_LOADER_CUSTOM GL_GLEXT_PROTOTYPES)
target_compile_options(imgui_backends PRIVATE -include GL/gl.h)
