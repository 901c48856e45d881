# korva_dsp_module(<name> SOURCES <files...> [DEPS <korva modules...>])
# Builds the static, position-independent library korva_<name> from files in
# the calling directory. The DSP sources include headers as "dsp/<module>/x.h".
function(korva_dsp_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(korva_${name} STATIC ${ARG_SOURCES})
  target_include_directories(korva_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(korva_${name} PRIVATE ${KORVA_WARNINGS})
  foreach(dep ${ARG_DEPS})
    target_link_libraries(korva_${name} PUBLIC korva_${dep})
  endforeach()
  if(NOT name STREQUAL "core")
    target_link_libraries(korva_${name} PUBLIC korva_core)
  endif()
  target_link_libraries(korva_${name} PUBLIC m)
endfunction()

# korva_test(<name> [X11] SOURCES <files...> LIBS <targets...> [SHARDS <suite/param...>])
# One GoogleTest program registered as one CTest test; runs under the cross
# emulator when one is set. X11: the test needs a display and runs under a
# virtual X server (xvfb-run) where one is installed. SHARDS: a long program
# is registered once per instance "<suite>/<param>" of its parameterised
# suites (<name>.<suite>.<param>), so that ctest runs the parts side by side
# and none nears the time limit on a busy machine; <name> itself runs every
# test no shard names.
find_program(KORVA_XVFB_RUN xvfb-run)
set(KORVA_XVFB_ARGS -a -s "-screen 0 1280x800x24")
function(korva_test name)
  cmake_parse_arguments(ARG "X11" "" "SOURCES;LIBS;SHARDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVA_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The bare target name as the command gets the cross emulator prepended.
  set(command ${name})
  if(ARG_X11 AND KORVA_XVFB_RUN)
    set(command ${KORVA_XVFB_RUN} ${KORVA_XVFB_ARGS} $<TARGET_FILE:${name}>)
  endif()
  set(rest "")
  foreach(shard ${ARG_SHARDS})
    string(REPLACE "/" ";" parts "${shard}")
    list(GET parts 0 suite)
    list(GET parts 1 param)
    set(filter "*/${suite}.*/${param}")
    add_test(NAME ${name}.${suite}.${param} COMMAND ${command} --gtest_filter=${filter})
    list(APPEND rest ${filter})
  endforeach()
  if(rest)
    list(JOIN rest ":" rest)
    add_test(NAME ${name} COMMAND ${command} --gtest_filter=-${rest})
  else()
    add_test(NAME ${name} COMMAND ${command})
  endif()
endfunction()

# korva_opengl_tests(<tests...>)
# Tests that open an OpenGL context: under the sanitizers their leak check is
# off, because Mesa and JUCE's GL set-up leave allocations at exit through
# driver frames the sanitizer cannot unwind. Every other check stays on.
function(korva_opengl_tests)
  if(NOT KORVA_SANITIZE)
    return()
  endif()
  foreach(t ${ARGN})
    if(TEST ${t})
      set_tests_properties(${t} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
    endif()
  endforeach()
endfunction()
