# Every dependency comes from a Debian package (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(OpenCL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(exiv2 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(cereal REQUIRED)
find_package(Armadillo REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# Armadillo's config exports variables only; wrap them in a target.
if(NOT TARGET korvesta::armadillo)
  add_library(korvesta_armadillo INTERFACE)
  target_include_directories(korvesta_armadillo SYSTEM INTERFACE ${ARMADILLO_INCLUDE_DIRS})
  target_link_libraries(korvesta_armadillo INTERFACE ${ARMADILLO_LIBRARIES})
  # Fixed-size math only: no BLAS/LAPACK wrapper calls are needed at run time.
  target_compile_definitions(korvesta_armadillo INTERFACE ARMA_DONT_USE_WRAPPER ARMA_NO_DEBUG)
  add_library(korvesta::armadillo ALIAS korvesta_armadillo)
endif()

if(NOT TARGET korvesta::opencv)
  add_library(korvesta_opencv INTERFACE)
  # Debian's per-module -dev packages ship no CMake config: find the pieces directly.
  find_path(KORVESTA_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  foreach(module core imgproc imgcodecs)
    find_library(KORVESTA_OPENCV_${module} opencv_${module} REQUIRED)
    target_link_libraries(korvesta_opencv INTERFACE ${KORVESTA_OPENCV_${module}})
  endforeach()
  target_include_directories(korvesta_opencv SYSTEM INTERFACE ${KORVESTA_OPENCV_INCLUDE})
  add_library(korvesta::opencv ALIAS korvesta_opencv)
endif()

if(NOT TARGET korvesta::opencl)
  add_library(korvesta_opencl INTERFACE)
  target_link_libraries(korvesta_opencl INTERFACE OpenCL::OpenCL)
  # Host code uses the 1.2-style calls; the kernels are OpenCL C.
  target_compile_definitions(korvesta_opencl INTERFACE
    CL_TARGET_OPENCL_VERSION=300 CL_USE_DEPRECATED_OPENCL_1_2_APIS CL_USE_DEPRECATED_OPENCL_2_0_APIS)
  add_library(korvesta::opencl ALIAS korvesta_opencl)
endif()
