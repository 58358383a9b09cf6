# The Debian package of the product bundle, made by CPack from the install rules of component
# "plugin" (cd build && cpack -G DEB). The depends line is computed from the libraries the bundle's
# module and its sibling stand-ins link (dpkg-shlibdeps); libOpenCL.so.1 brings in the OpenCL ICD
# loader. An OpenCL driver is recommended, since the loader alone renders nothing.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvesta-tessavoria-grain-opencl)
# The plug-in's own version, read from the header the plug-in reports it from: 7.4.1-beta1.build1
# becomes 7.4.1~beta1.build1, which Debian sorts before the release 7.4.1.
set(identity_header ${PROJECT_SOURCE_DIR}/ofx/grain/include/korvesta/ofx/grain/Identity.h)
file(READ ${identity_header} identity_text)
foreach(field version_major version_minor version_micro prerelease_build)
  string(REGEX MATCH "${field} = ([0-9]+);" unused "${identity_text}")
  set(${field} ${CMAKE_MATCH_1})
endforeach()
string(REGEX MATCH "prerelease = \"-?([^\"]*)\";" unused "${identity_text}")
set(prerelease ${CMAKE_MATCH_1})
if(NOT "${version_major}.${version_minor}.${version_micro}" STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The project version ${PROJECT_VERSION} differs from the plug-in's version in ${identity_header}")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(prerelease)
  string(APPEND CPACK_PACKAGE_VERSION "~${prerelease}.build${prerelease_build}")
endif()
set(CPACK_PACKAGE_VENDOR Korvesta)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "OpenFX plug-in that adds photographic film grain to a host's frames (OpenCL)")
set(CPACK_PACKAGE_DESCRIPTION
    "An OpenFX image-effect plug-in that adds photographic film grain to a host's frames, with an input
colour-space tool with purple-fringe reduction and an output tool. It renders with OpenCL on any
OpenCL device, the CPU device of PoCL included. The bundle is installed in /usr/OFX/Plugins, where
OpenFX hosts on Linux look for plug-ins.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL plugin)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvesta plug-in team <plugins@korvesta.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pocl-opencl-icd | opencl-icd")
include(CPack)
