# The station loads the measuring engine's OpenCV, the clips' FFmpeg and the server store's libpq
# on their first use, not at its start: most starts never measure, play a clip or see a server,
# and these libraries (FFmpeg alone brings some 120 more) cost the start its loading and
# relocation time and their resident pages. The program is linked with call stubs of its own
# (cmake/LazyStubsGenerate.cmake) in front of them and with --as-needed, so the libraries drop out
# of its start; platform/libload loads a group when one of its functions is first called. The
# tools, the tests and the benchmarks link the libraries directly, as before.
include_guard(GLOBAL)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT VENULUX_FUZZ)
  set(_lazy_default ON)
else()
  set(_lazy_default OFF) # the stubs are x86-64 code
endif()
option(VENULUX_LAZY_LIBRARIES "Load OpenCV, FFmpeg and libpq on first use in the station" ${_lazy_default})

# venulux_lazy_group(<target> <group> <library name>...): links <target> with the stubs of the
# group's libraries (names as for find_library, in load order).
function(venulux_lazy_group target group)
  set(files)
  foreach(name IN LISTS ARGN)
    find_library(VENULUX_LAZY_LIB_${name} NAMES ${name} REQUIRED)
    list(APPEND files ${VENULUX_LAZY_LIB_${name}})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/lazy_${group}.S)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DGROUP=${group} "-DLIBS=${files}" -DOUT=${out}
            -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP}
            -P ${VENULUX_SOURCE_ROOT}/cmake/LazyStubsGenerate.cmake
    DEPENDS ${files} ${VENULUX_SOURCE_ROOT}/cmake/LazyStubsGenerate.cmake
    COMMENT "Call stubs of the ${group} libraries"
    VERBATIM)
  set_source_files_properties(${out} PROPERTIES LANGUAGE ASM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# venulux_link_lazily(<target>): the station's groups.
function(venulux_link_lazily target)
  if(NOT VENULUX_LAZY_LIBRARIES)
    return()
  endif()
  venulux_lazy_group(${target} measure opencv_core opencv_imgproc)
  venulux_lazy_group(${target} clips avutil swscale avcodec avformat)
  if(VENULUX_WITH_POSTGRES)
    venulux_lazy_group(${target} server pq)
  endif()
  # A library whose every function the stubs answer is no longer recorded as needed.
  target_link_options(${target} PRIVATE LINKER:--as-needed)
  target_link_libraries(${target} PRIVATE platform_libload)
endfunction()
