# Turns resource files into constant byte arrays, run as a build step:
#   cmake -DOUT_DIR=<dir> -DFILES=<file|file|...> -P EmbedResources.cmake
# Writes <dir>/BinaryData.h and <dir>/BinaryData.cpp. Each file becomes
# BinaryData::<name> (const char*) and BinaryData::<name>Size (int), the name
# being the file name with '.' turned into '_' and every other character that
# cannot stand in an identifier dropped: "Quicksand-Regular.ttf" gives
# QuicksandRegular_ttf. Each array carries one extra zero byte after the data
# (not counted in the size), so text resources are also C strings.

cmake_minimum_required(VERSION 3.25)

if(NOT OUT_DIR OR NOT FILES)
  message(FATAL_ERROR "EmbedResources.cmake needs OUT_DIR and FILES")
endif()

set(header "// Generated from the editor's resource files; do not edit.\n#pragma once\n\nnamespace BinaryData\n{\n")
set(source "// Generated from the editor's resource files; do not edit.\n#include \"BinaryData.h\"\n\nnamespace BinaryData\n{\n")
set(seen "")

string(REPLACE "|" ";" FILES "${FILES}")
foreach(path ${FILES})
  get_filename_component(file_name "${path}" NAME)
  string(REPLACE "." "_" ident "${file_name}")
  string(REGEX REPLACE "[^A-Za-z0-9_]" "" ident "${ident}")
  if(ident MATCHES "^[0-9]")
    set(ident "_${ident}")
  endif()
  if(ident IN_LIST seen)
    message(FATAL_ERROR "Two resources share the identifier ${ident}")
  endif()
  list(APPEND seen ${ident})

  file(SIZE "${path}" size)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")

  string(APPEND header "    extern const char* const ${ident};\n    constexpr int ${ident}Size = ${size};\n\n")
  string(APPEND source "    static const unsigned char ${ident}_data[] = {\n    ${bytes}0x00 };\n")
  string(APPEND source "    const char* const ${ident} = reinterpret_cast<const char*>(${ident}_data);\n\n")
endforeach()

string(APPEND header "}\n")
string(APPEND source "}\n")

# Rewrite only on change, so an unchanged resource set does not rebuild users.
foreach(kind header source)
  if(kind STREQUAL "header")
    set(out "${OUT_DIR}/BinaryData.h")
  else()
    set(out "${OUT_DIR}/BinaryData.cpp")
  endif()
  set(old "")
  if(EXISTS "${out}")
    file(READ "${out}" old)
  endif()
  if(NOT old STREQUAL "${${kind}}")
    file(WRITE "${out}" "${${kind}}")
  endif()
endforeach()
