# selvaro_add_sources(): adds every .cpp of the calling folder to the libraries.
# Drawing code (*_panel.cpp, *_table.cpp, *_view.cpp) goes to selvaro_ui, the
# rest to selvaro_core. Files named in EXCLUDE are left out.
function(selvaro_add_sources)
  cmake_parse_arguments(S "" "" "EXCLUDE" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(f ${files})
    get_filename_component(n ${f} NAME)
    if(n IN_LIST S_EXCLUDE)
      continue()
    endif()
    if(n MATCHES "_(panel|table|view)\\.cpp$" OR n MATCHES "^(frame|frame_settle|keyboard_nav|widgets|fonts)\\.cpp$")
      target_sources(selvaro_ui PRIVATE ${f})
    else()
      target_sources(selvaro_core PRIVATE ${f})
    endif()
  endforeach()
endfunction()
