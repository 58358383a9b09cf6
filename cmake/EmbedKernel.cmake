# Expands the project's own #include lines of an OpenCL program file into one text and writes it as
# a C++ translation unit holding the bytes and their 32-bit length. The top file is also cut into
# programs: a line "// program <name>" (a remark may follow the name) starts one, and the include lines up to the next such line are
# its files; each program is expanded on its own and embedded with its name, in the top file's order.
# Include lines above the first program line are in the whole text only.
#
#   cmake -DINPUT=<top file> -DINCLUDE_DIRS=<dir;dir...> -DKERNEL_ROOTS=<dir;dir...>
#         -DOUTPUT_TEXT=<.cl> -DOUTPUT_SOURCE=<.cpp> -DSYMBOL=<C++ name> -P EmbedKernel.cmake
#
# The whole text is SYMBOL and SYMBOL_len; the programs are SYMBOL_count programs, named by
# SYMBOL_names, with texts SYMBOL_texts and lengths SYMBOL_lengths. Each program's text is also written
# next to OUTPUT_TEXT as <OUTPUT_TEXT without .cl>.<name>.cl.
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

# The programs of the top file.
cmake_path(GET input PARENT_PATH input_dir)
cmake_path(REMOVE_EXTENSION OUTPUT_TEXT LAST_ONLY OUTPUT_VARIABLE output_stem)
file(STRINGS "${input}" top_lines REGEX "^(// program [a-z0-9_]+([ \t]|$)|[ \t]*#[ \t]*include[ \t]*\")")
set(group_names "")
set(current "")
foreach(line IN LISTS top_lines)
  if(line MATCHES "^// program ([a-z0-9_]+)")
    set(current "${CMAKE_MATCH_1}")
    if("${current}" IN_LIST group_names)
      message(FATAL_ERROR "EmbedKernel: ${INPUT} names the program ${current} twice")
    endif()
    list(APPEND group_names "${current}")
    set(group_${current} "")
  elseif(current STREQUAL "")
    # Before the first program: only in the whole text.
  else()
    string(APPEND group_${current} "${line}\n")
  endif()
endforeach()
set(group_files "")
foreach(name IN LISTS group_names)
  # Each program's top lines expand as if they were the top file (same folder, nothing inlined yet).
  set(top "${output_stem}.${name}.top")
  write_if_changed("${top}" "${group_${name}}")
  set_property(GLOBAL PROPERTY embed_kernel_seen "")
  set(INCLUDE_DIRS_SAVED "${INCLUDE_DIRS}")
  list(PREPEND INCLUDE_DIRS "${input_dir}")
  set(text "")
  embed_kernel_expand("${top}" text)
  set(INCLUDE_DIRS "${INCLUDE_DIRS_SAVED}")
  write_if_changed("${output_stem}.${name}.cl" "${text}")
  list(APPEND group_files "${output_stem}.${name}.cl")
endforeach()

# A file's bytes as a hexadecimal initializer, 32 per line, and their count.
function(embed_kernel_bytes path out_bytes out_count)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_count} "${byte_count}" PARENT_SCOPE)
endfunction()

string(REPLACE "::" ";" symbol_parts "${SYMBOL}")
list(POP_BACK symbol_parts symbol_name)
list(JOIN symbol_parts "::" symbol_namespace)

embed_kernel_bytes("${OUTPUT_TEXT}" bytes byte_count)
set(group_arrays "")
set(group_name_list "")
set(group_text_list "")
set(group_length_list "")
set(index 0)
foreach(name IN LISTS group_names)
  list(GET group_files ${index} file)
  embed_kernel_bytes("${file}" group_bytes group_count)
  string(APPEND group_arrays "
const unsigned char ${symbol_name}_${name}[] = {
${group_bytes}0x00};
")
  string(APPEND group_name_list "\"${name}\", ")
  string(APPEND group_text_list "${symbol_name}_${name}, ")
  string(APPEND group_length_list "${group_count}u, ")
  math(EXPR index "${index} + 1")
endforeach()
list(LENGTH group_names group_count)

write_if_changed("${OUTPUT_SOURCE}" "// Generated from ${INPUT} by cmake/EmbedKernel.cmake; do not edit.
#include <cstdint>

namespace ${symbol_namespace} {

extern const unsigned char ${symbol_name}[];
extern const std::uint32_t ${symbol_name}_len;
extern const std::uint32_t ${symbol_name}_count;
extern const char* const ${symbol_name}_names[];
extern const unsigned char* const ${symbol_name}_texts[];
extern const std::uint32_t ${symbol_name}_lengths[];

const unsigned char ${symbol_name}[] = {
${bytes}0x00};

const std::uint32_t ${symbol_name}_len = ${byte_count}u;

namespace {
${group_arrays}
}  // namespace

const std::uint32_t ${symbol_name}_count = ${group_count}u;
const char* const ${symbol_name}_names[] = {${group_name_list}};
const unsigned char* const ${symbol_name}_texts[] = {${group_text_list}};
const std::uint32_t ${symbol_name}_lengths[] = {${group_length_list}};

}  // namespace ${symbol_namespace}
")
