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

# korvesta_test_folder(<label> LIBS <targets...>)
# One test executable per tests/ folder, made of every *_test.cpp in it, run by CTest with the folder's label.
function(korvesta_test_folder label)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT test_sources)
    return()
  endif()
  set(exe test_${label})
  add_executable(${exe} ${test_sources} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock korvesta_warnings)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  add_test(NAME ${label} COMMAND ${exe} --gtest_brief=1)
  set_tests_properties(${label} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "KORVESTA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp/${label};KORVESTA_LOGFILE=${CMAKE_BINARY_DIR}/test-tmp/${label}.log")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp/${label})
endfunction()

# korvesta_bench(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark executable; it prints ms per frame and peak memory.
function(korvesta_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark korvesta_warnings)
endfunction()
