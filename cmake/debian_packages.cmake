# Debian packages by CPack, one per install component:
#   libvq1     runtime      libvq.so.1 (SONAME link and the library)
#   libvq-dev  development  <vq/host_io.h>, libvq.so, the CMake package, vq.pc
#   vq-tools   tools        vq-sim and every tool installed by vq_install_tool(), man pages, scenarios
# Make them with `cpack --preset release`, or cpack in any build. They install
# under /usr; a build configured with CMAKE_INSTALL_PREFIX=/usr (the presets)
# also puts the library in Debian's multiarch directory, others in /usr/lib.
set(VQ_PACKAGE_CONTACT "vq developers" CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VQ_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description starts with its own summary line. CPack would put
# the project's summary before each of them, unless the summary is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies on system libraries come from dpkg-shlibdeps; libvq1 states its
# own (a shlibs file), so packages built against it depend on it by version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvq1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "vq controller library\nThe control program of a small geofenced electric stand-up scooter, as the\nshared library libvq.so.1 that a host program loads and runs with vq_main().")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvq-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libvq1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "vq controller library: development files\nThe host contract <vq/host_io.h>, the link libvq.so, the CMake package\n(find_package(vq) gives vq::vq) and the pkg-config file vq.pc.")

# The tools load libvq.so.1 at run time (dlopen), which shlibdeps cannot see.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vq-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libvq1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "vq host-side tools\nvq-sim rides the vq controller library through modelled devices on virtual\nor real time, with ride scenarios that are executable acceptance tests.")

include(CPack)
