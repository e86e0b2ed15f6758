# Precompiled headers: the heavy third-party and standard headers are parsed
# once per build pass instead of once per file. Two headers are made, one for
# the program's layers and one for the tests (GoogleTest on top); every target
# reuses one of them. clang-tidy reads each file on its own, without them
# (tools/check_style.sh), so a file that forgets an include still fails there.
# Under TSan, GCC 12 inlines std::string's copies differently with the
# precompiled header and reports false array-bounds and string-overflow
# errors: that pass builds without it.
if(SELVARO_SANITIZE STREQUAL "thread")
  set(selvaro_pch_default OFF)
else()
  set(selvaro_pch_default ON)
endif()
option(SELVARO_PCH "Precompile the heavy third-party and standard headers" ${selvaro_pch_default})

set(SELVARO_PCH_HEADERS
    <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
    <mutex> <optional> <span> <string> <string_view> <thread> <utility> <vector>
    <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp>
    <asio/io_context.hpp> <asio/ip/address.hpp> <asio/steady_timer.hpp> <asio/this_coro.hpp>
    <asio/use_awaitable.hpp>)

# selvaro_pch_producer(<name> [headers…]): a small object library whose only
# job is to build the precompiled header, with the flags every user has.
function(selvaro_pch_producer name)
  set(anchor ${PROJECT_BINARY_DIR}/${name}_anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Only here to build the precompiled header.\n")
  add_library(${name} OBJECT ${anchor})
  target_precompile_headers(${name} PRIVATE ${SELVARO_PCH_HEADERS} ${ARGN})
  target_link_libraries(${name} PRIVATE Threads::Threads)
  selvaro_warnings(${name})
endfunction()

# selvaro_use_pch(<target> <producer>)
function(selvaro_use_pch target producer)
  if(SELVARO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${producer})
  endif()
endfunction()

if(SELVARO_PCH)
  selvaro_pch_producer(selvaro_pch)
endif()
