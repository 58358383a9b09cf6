# Shared build settings of the project's own targets.

add_library(korvesta_warnings INTERFACE)
# C++ only: the assembler sources (embedded artwork) take none of these.
target_compile_options(korvesta_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wformat=2 -Wno-missing-field-initializers>)
if(KORVESTA_WERROR)
  target_compile_options(korvesta_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()

if(KORVESTA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KORVESTA_SANITIZE_THREAD)
  if(KORVESTA_SANITIZE)
    message(FATAL_ERROR "KORVESTA_SANITIZE_THREAD and KORVESTA_SANITIZE exclude each other; use a tree for each")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# korvesta_library(<name> SOURCES <files...> [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <targets...>] [INCLUDE <dirs...>])
# A static library of one subsystem folder, with an explicit source list.
function(korvesta_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} korvesta_warnings)
  if(ARG_INCLUDE)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  endif()
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# korvesta_test_folder(<label> LIBS <targets...> [EXTRA_SOURCES <files...>] [TIMEOUT <s>]
#                      [APART <pattern>...] [SHARDS <n>] [COST <s>] [ENVIRONMENT <var=value>...])
# One test executable per tests/ folder, made of every *_test.cpp in it, run by CTest with the folder's label.
# With APART or SHARDS its cases are split between several CTest entries (korvesta_test_shards). Every test
# executable is a dependency of the target korvesta_tests.
function(korvesta_test_folder label)
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS;COST" "LIBS;EXTRA_SOURCES;APART;ENVIRONMENT" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT test_sources)
    return()
  endif()
  set(exe test_${label})
  add_executable(${exe} ${test_sources} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock korvesta_warnings)
  korvesta_add_to_tests(${exe})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  if(ARG_SHARDS OR ARG_APART)
    set(extra)
    if(ARG_COST)
      list(APPEND extra COST ${ARG_COST})
    endif()
    if(ARG_SHARDS)
      list(APPEND extra SHARDS ${ARG_SHARDS})
    endif()
    korvesta_test_shards(${label} COMMAND ${exe} APART ${ARG_APART} LABEL ${label} TIMEOUT ${ARG_TIMEOUT} ${extra}
      ENVIRONMENT ${ARG_ENVIRONMENT})
    return()
  endif()
  add_test(NAME ${label} COMMAND ${exe} --gtest_brief=1)
  set_tests_properties(${label} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "KORVESTA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp/${label};KORVESTA_LOGFILE=${CMAKE_BINARY_DIR}/test-tmp/${label}.log")
  if(ARG_ENVIRONMENT)
    set_property(TEST ${label} APPEND PROPERTY ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  if(ARG_COST)
    set_tests_properties(${label} PROPERTIES COST ${ARG_COST})
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp/${label})
endfunction()

# korvesta_test_shards(<name> COMMAND <exe> [<args>...] [FILTER <patterns>] [APART <pattern>...] [SHARDS <n>]
#                      LABEL <label> TIMEOUT <s> [COST <s>] [ENVIRONMENT <var=value>...])
# A GoogleTest executable as several CTest entries <name>.1, <name>.2, ... that split its cases (those of
# FILTER, positive GoogleTest patterns, or all) between them, so that `ctest -j` runs them side by side;
# `ctest -R '^<name>\.'` runs them all. Each APART pattern (a long case, say) has an entry of its own; the
# cases no APART pattern names are split between <n> more entries by GoogleTest's sharding
# (GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX). Every case runs in exactly one entry, whatever the patterns match.
# Each entry has its own scratch folder (KORVESTA_TEST_TMP), logs and plug-in container (KORVESTA_USER_LOCAL,
# and with it the OpenCL binary cache) under test-tmp/, so no case sees the files of a case running in
# another entry. COST is the expected run time of an entry in seconds: ctest starts the costly entries
# first until it has timings of its own.
function(korvesta_test_shards name)
  cmake_parse_arguments(ARG "" "FILTER;SHARDS;LABEL;TIMEOUT;COST" "COMMAND;APART;ENVIRONMENT" ${ARGN})
  if(NOT ARG_FILTER)
    set(ARG_FILTER "*")
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  # One entry per APART pattern, then one per shard of the rest: "<filter>|<shard index>" each.
  set(entries)
  foreach(pattern IN LISTS ARG_APART)
    list(APPEND entries "${pattern}|")
  endforeach()
  set(rest ${ARG_FILTER})
  if(ARG_APART)
    list(JOIN ARG_APART ":" apart)
    string(APPEND rest "-${apart}")
  endif()
  math(EXPR last_shard "${ARG_SHARDS} - 1")
  foreach(shard RANGE 0 ${last_shard})
    list(APPEND entries "${rest}|${shard}")
  endforeach()
  set(index 0)
  foreach(entry IN LISTS entries)
    math(EXPR index "${index} + 1")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 filter)
    set(test ${name}.${index})
    set(tmp ${CMAKE_BINARY_DIR}/test-tmp/${test})
    add_test(NAME ${test} COMMAND ${ARG_COMMAND} --gtest_brief=1 --gtest_filter=${filter})
    set_tests_properties(${test} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "KORVESTA_TEST_TMP=${tmp};KORVESTA_LOGFILE=${tmp}.log;OFX_PLUGIN_LOGFILE=${tmp}-ofx.log;KORVESTA_USER_LOCAL=${tmp}/user")
    list(GET entry 1 shard)
    if(NOT shard STREQUAL "" AND ARG_SHARDS GREATER 1)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${shard}")
    endif()
    if(ARG_ENVIRONMENT)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    if(ARG_COST)
      set_tests_properties(${test} PROPERTIES COST ${ARG_COST})
    endif()
    file(MAKE_DIRECTORY ${tmp})
  endforeach()
endfunction()

# korvesta_add_to_tests(<targets...>): built by the target korvesta_tests, which builds what the tests of
# the tree run (a sanitizer tree builds only that).
function(korvesta_add_to_tests)
  if(NOT TARGET korvesta_tests)
    add_custom_target(korvesta_tests)
  endif()
  add_dependencies(korvesta_tests ${ARGN})
endfunction()

# korvesta_bench(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark executable; it prints ms per frame and peak memory.
function(korvesta_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark korvesta_warnings)
endfunction()
