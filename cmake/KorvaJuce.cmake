# JUCE modules compiled once into one static, position-independent,
# hidden-visibility library (korva_juce) that the authoring plug-in, the editor
# and their test programs link. The modules come from Debian's
# juce-modules-source; their unity sources are compiled directly so that no
# target compiles them a second time.

set(KORVA_JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE modules directory")
if(NOT EXISTS ${KORVA_JUCE_MODULES_DIR}/juce_core/juce_core.h)
  message(FATAL_ERROR "JUCE modules not found in ${KORVA_JUCE_MODULES_DIR} (install juce-modules-source: ./quarn setup)")
endif()

set(KORVA_JUCE_MODULE_LIST
  juce_core juce_events juce_data_structures juce_graphics
  juce_gui_basics juce_gui_extra juce_opengl)

find_package(PkgConfig REQUIRED)
pkg_check_modules(KORVA_JUCE_DEPS REQUIRED IMPORTED_TARGET
  freetype2 gl x11 xext xrandr xinerama xcursor xrender libpng libjpeg zlib)

set(sources)
set(defs
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_DARK_SPLASH_SCREEN=1
  JUCE_REPORT_APP_USAGE=0
  $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)
foreach(module ${KORVA_JUCE_MODULE_LIST})
  list(APPEND sources ${KORVA_JUCE_MODULES_DIR}/${module}/${module}.cpp)
  list(APPEND defs JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

add_library(korva_juce STATIC ${sources})
# Same settings for the modules and for every file that includes them.
target_compile_definitions(korva_juce PUBLIC ${defs})
target_include_directories(korva_juce SYSTEM PUBLIC ${KORVA_JUCE_MODULES_DIR})
# JUCE's own warnings are not ours to fix; keep the module build quiet.
target_compile_options(korva_juce PRIVATE -w)
# With g++ 12, JUCE's ListenerList trips -Wdangling-pointer in code that uses
# it, even through -isystem.
target_compile_options(korva_juce INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
target_link_libraries(korva_juce PUBLIC PkgConfig::KORVA_JUCE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)
