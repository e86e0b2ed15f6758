# The build-time include check, on a small tree of its own: an upward include
# fails in every spelling, a system header that shares a layer's name and the
# layer's own headers pass. -DCHECKER=<check_includes.cmake> -DWORK=<folder>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/src/low/low.hpp "#pragma once\n")
file(WRITE ${WORK}/src/high/high.hpp "#pragma once\n")
file(WRITE ${WORK}/src/net/if.h "")

function(check expect_ok text)
  file(WRITE ${WORK}/src/low/low.cpp "${text}\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DTARGET=low -DSRC=${WORK}/src "-DFILES=low/low.cpp"
            "-DVISIBLE=low/low.hpp|low/low.cpp" "-DFOLDERS=low|high" -DSTAMP=${WORK}/stamp
            -P ${CHECKER}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(expect_ok AND NOT rc EQUAL 0)
    message(SEND_ERROR "refused, but allowed: ${text}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(SEND_ERROR "allowed, but points up: ${text}")
  endif()
endfunction()

check(TRUE "#include \"low/low.hpp\"")
check(TRUE "#include <net/if.h>\n#include <vector>")
check(FALSE "#include \"high/high.hpp\"")
check(FALSE "#include <high/high.hpp>")
check(FALSE "#  include \"high/high.hpp\"")
check(FALSE "  # include<high/high.hpp>")
check(FALSE "#include <vector>\n#\tinclude \"high/high.hpp\" // later")
