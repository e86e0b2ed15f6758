# The code's layers, bottom to top: core, net and platform, ui, the
# features (engine, then panel), app. Each folder under src/ is one or more
# targets made by selvaro_layer(), and a file may include only the headers of
# its own target and of the targets it links, directly or through them. An
# include that points up or sideways fails the build, so a cycle cannot come
# back unnoticed.

# selvaro_layer(<target> [EXECUTABLE] SOURCES <files in this folder…> [LINKS <targets…>])
function(selvaro_layer target)
  cmake_parse_arguments(L "EXECUTABLE" "" "SOURCES;LINKS" ${ARGN})
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(own "")
  foreach(f ${L_SOURCES})
    list(APPEND own "${dir}/${f}")
  endforeach()

  # What this target may include: its own files and everything its links may.
  set(visible ${own})
  foreach(link ${L_LINKS})
    get_property(is_layer GLOBAL PROPERTY SELVARO_LAYER_${link} SET)
    if(is_layer)
      get_property(theirs GLOBAL PROPERTY SELVARO_LAYER_${link})
      list(APPEND visible ${theirs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY SELVARO_LAYER_${target} ${visible})
  set_property(GLOBAL APPEND PROPERTY SELVARO_LAYERED_FILES ${own})

  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/*)
  list(FILTER folders EXCLUDE REGEX "\\.")
  # The include check runs at build time, again whenever one of the files
  # changes, without configuring again.
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layer_checked)
  list(TRANSFORM L_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE paths)
  # Lists travel to the script joined with '|'.
  string(REPLACE ";" "|" own_arg "${own}")
  string(REPLACE ";" "|" visible_arg "${visible}")
  string(REPLACE ";" "|" folders_arg "${folders}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTARGET=${target} -DSRC=${PROJECT_SOURCE_DIR}/src
            "-DFILES=${own_arg}" "-DVISIBLE=${visible_arg}" "-DFOLDERS=${folders_arg}"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${paths} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS ${stamp})

  list(FILTER L_SOURCES INCLUDE REGEX "\\.cpp$")
  if(L_EXECUTABLE)
    add_executable(${target} ${L_SOURCES})
    target_link_libraries(${target} PRIVATE ${L_LINKS})
  else()
    if(L_SOURCES)
      add_library(${target} STATIC ${L_SOURCES})
      target_link_libraries(${target} PUBLIC ${L_LINKS})
    else()
      add_library(${target} INTERFACE)
      target_link_libraries(${target} INTERFACE ${L_LINKS})
    endif()
  endif()
  add_dependencies(${target} ${target}_layer_check)
  if(L_SOURCES)
    selvaro_warnings(${target})
    selvaro_use_pch(${target} selvaro_pch)
  endif()
endfunction()

# Fails when a source file under src/ belongs to no layer: it would escape the check.
function(selvaro_check_every_file_layered)
  get_property(layered GLOBAL PROPERTY SELVARO_LAYERED_FILES)
  file(GLOB_RECURSE all RELATIVE ${PROJECT_SOURCE_DIR}/src CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp)
  foreach(f ${all})
    if(NOT f IN_LIST layered)
      message(FATAL_ERROR "src/${f} belongs to no layer: name it in its folder's CMakeLists.txt")
    endif()
  endforeach()
endfunction()
