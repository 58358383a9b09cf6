# Expands the project's own #include lines of an OpenCL program file into one text and writes it as
# a C++ translation unit holding the bytes and their 32-bit length.
#
#   cmake -DINPUT=<top file> -DINCLUDE_DIRS=<dir;dir...> -DKERNEL_ROOTS=<dir;dir...>
#         -DOUTPUT_TEXT=<.cl> -DOUTPUT_SOURCE=<.cpp> -DSYMBOL=<C++ name> -P EmbedKernel.cmake
#
# A quoted include is resolved against the including file's folder, then INCLUDE_DIRS. It is inlined
# when the file lies under one of KERNEL_ROOTS, once per program (every kernel file is guarded);
# a quoted include found outside KERNEL_ROOTS and every angle-bracket include (host-only headers
# inside "#ifndef __OPENCL_VERSION__") stay as written. A quoted include found nowhere is an error.
# "#pragma once" lines are dropped. The generated files are rewritten only when their content changes.

cmake_minimum_required(VERSION 3.25)

foreach(var INPUT INCLUDE_DIRS KERNEL_ROOTS OUTPUT_TEXT OUTPUT_SOURCE SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedKernel: ${var} is not set")
  endif()
endforeach()

set_property(GLOBAL PROPERTY embed_kernel_seen "")

function(embed_kernel_is_kernel_file path result)
  set(${result} FALSE PARENT_SCOPE)
  foreach(root IN LISTS KERNEL_ROOTS)
    cmake_path(IS_PREFIX root "${path}" NORMALIZE inside)
    if(inside)
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(embed_kernel_resolve name from_dir result)
  set(${result} "" PARENT_SCOPE)
  foreach(dir IN ITEMS "${from_dir}" ${INCLUDE_DIRS})
    if(EXISTS "${dir}/${name}" AND NOT IS_DIRECTORY "${dir}/${name}")
      cmake_path(SET candidate NORMALIZE "${dir}/${name}")
      set(${result} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Sets the variable named by `out` to the expanded text of `file` (empty when already inlined).
function(embed_kernel_expand file out)
  get_property(seen GLOBAL PROPERTY embed_kernel_seen)
  if("${file}" IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY embed_kernel_seen "${file}")

  file(READ "${file}" rest)
  # A leading line feed lets every directive match as "\n#...", the first line included.
  string(PREPEND rest "\n")
  string(REGEX REPLACE "\n[ \t]*#[ \t]*pragma[ \t]+once[^\n]*" "\n" rest "${rest}")
  cmake_path(GET file PARENT_PATH file_dir)
  set(text "")
  set(include_regex "\n[ \t]*#[ \t]*include[ \t]*\"([^\"\n]+)\"[^\n]*")
  while(TRUE)
    string(REGEX MATCH "${include_regex}" line "${rest}")
    if(line STREQUAL "")
      break()
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(FIND "${rest}" "${line}" position)
    string(SUBSTRING "${rest}" 0 ${position} before)
    string(LENGTH "${line}" line_length)
    math(EXPR after_start "${position} + ${line_length}")
    string(SUBSTRING "${rest}" ${after_start} -1 rest)
    string(APPEND text "${before}")

    embed_kernel_resolve("${name}" "${file_dir}" resolved)
    # A quoted include that names no file would otherwise reach the OpenCL compiler and fail only
    # when the plug-in first builds its program.
    if(NOT resolved)
      message(FATAL_ERROR "EmbedKernel: ${file} includes \"${name}\", which is in none of: ${file_dir};${INCLUDE_DIRS}")
    endif()
    set(inline FALSE)
    embed_kernel_is_kernel_file("${resolved}" inline)
    if(inline)
      set(child "")
      embed_kernel_expand("${resolved}" child)
      string(APPEND text "\n${child}")
    else()
      string(APPEND text "${line}")
    endif()
  endwhile()
  string(APPEND text "${rest}")
  string(SUBSTRING "${text}" 1 -1 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

cmake_path(SET input NORMALIZE "${INPUT}")
set(program "")
embed_kernel_expand("${input}" program)
write_if_changed("${OUTPUT_TEXT}" "${program}")

# Bytes as a hexadecimal initializer, 32 per line.
file(READ "${OUTPUT_TEXT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")

string(REPLACE "::" ";" symbol_parts "${SYMBOL}")
list(POP_BACK symbol_parts symbol_name)
list(JOIN symbol_parts "::" symbol_namespace)

write_if_changed("${OUTPUT_SOURCE}" "// Generated from ${INPUT} by cmake/EmbedKernel.cmake; do not edit.
#include <cstdint>

namespace ${symbol_namespace} {

extern const unsigned char ${symbol_name}[];
extern const std::uint32_t ${symbol_name}_len;

const unsigned char ${symbol_name}[] = {
${bytes}0x00};

const std::uint32_t ${symbol_name}_len = ${byte_count}u;

}  // namespace ${symbol_namespace}
")
