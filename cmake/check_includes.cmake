# Run at build time by selvaro_layer(): fails when one of FILES includes a
# header of a layer that TARGET does not link. Both include forms count, with
# any spacing, so an upward include cannot hide behind <…> or "#  include".
# -DTARGET=… -DSRC=<src folder> -DFILES=<a|b> -DVISIBLE=<a|b> -DFOLDERS=<a|b>
# -DSTAMP=<file>
cmake_minimum_required(VERSION 3.25)
foreach(var FILES VISIBLE FOLDERS)
  string(REPLACE "|" ";" ${var} "${${var}}")
endforeach()
foreach(f ${FILES})
  file(STRINGS ${SRC}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
    string(REGEX REPLACE "/.*" "" first "${header}")
    # A system header may share a folder's name (<net/if.h>): only our own
    # headers count.
    if(header MATCHES "/" AND first IN_LIST FOLDERS AND EXISTS ${SRC}/${header}
       AND NOT header IN_LIST VISIBLE)
      message(FATAL_ERROR "src/${f} includes \"${header}\", which ${TARGET} does not link: "
                          "layers include only themselves and the layers below them")
    endif()
  endforeach()
endforeach()
file(TOUCH ${STAMP})
