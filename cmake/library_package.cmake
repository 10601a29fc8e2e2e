# libvq.so for hosts: the library with its SONAME links, the one header as
# <vq/host_io.h>, a CMake package (find_package(vq) gives vq::vq) and vq.pc.
# Everything installed finds the rest relative to itself, so an unpacked
# package works wherever it was unpacked.
include(CMakePackageConfigHelpers)

# Hosts include <vq/host_io.h>; the build tree offers the same spelling.
set(VQ_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/host/host_io.h ${VQ_PUBLIC_INCLUDE_DIR}/vq/host_io.h COPYONLY)
target_include_directories(vq INTERFACE
    $<BUILD_INTERFACE:${VQ_PUBLIC_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(vq::vq ALIAS vq)

install(TARGETS vq EXPORT vqTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES host/host_io.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vq COMPONENT development)

set(vq_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vq)
install(EXPORT vqTargets NAMESPACE vq:: DESTINATION ${vq_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/vqConfig.cmake.in ${PROJECT_BINARY_DIR}/vqConfig.cmake
    INSTALL_DESTINATION ${vq_cmake_dir})
# The SONAME carries the major version; a host built for 1.x runs on any later 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vqConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vqConfig.cmake ${PROJECT_BINARY_DIR}/vqConfigVersion.cmake
    DESTINATION ${vq_cmake_dir} COMPONENT development)

set(vq_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VQ_PREFIX_FROM_PKGCONFIG ${CMAKE_INSTALL_PREFIX}/${vq_pkgconfig_dir} ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/vq.pc.in ${PROJECT_BINARY_DIR}/vq.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vq.pc DESTINATION ${vq_pkgconfig_dir} COMPONENT development)
