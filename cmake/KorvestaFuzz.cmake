# Settings of the fuzzing tree (KORVESTA_BUILD_FUZZ): clang with libFuzzer, every library built with
# the fuzzer's coverage instrumentation besides AddressSanitizer and UndefinedBehaviorSanitizer.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KORVESTA_BUILD_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++-16")
endif()
if(NOT KORVESTA_SANITIZE)
  message(FATAL_ERROR "KORVESTA_BUILD_FUZZ needs KORVESTA_SANITIZE=ON")
endif()

add_compile_options(-fsanitize=fuzzer-no-link
  -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/tests/fuzz/sanitizer-ignorelist.txt)

# libstdc++ 12 offers <expected> only when __cpp_concepts is at least 202002L, a value clang
# defines from version 17 on; clang 16 implements what that header uses.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L> $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>)
endif()
# The project's warning set is written for g++.
add_compile_options(-Wno-unknown-warning-option)
