# The sanitizer build compiles without optimisation, so a test file's time goes mostly into
# reading GoogleTest and the standard headers: they are precompiled once and shared by every
# GoogleTest program (a test file: 9.8 s alone, 6.2 s with them). Optimised builds gain too
# little over the cost of the header's build, and keep plain includes.
find_package(GTest REQUIRED)
add_library(vq_test_headers OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_headers.cpp)
# The same warning flags as the tests: -Wpedantic changes what the headers define.
target_link_libraries(vq_test_headers PRIVATE GTest::gtest vq_warnings)
target_precompile_headers(vq_test_headers PRIVATE
    <gtest/gtest.h> <cmath> <cstdint> <filesystem> <limits> <string> <vector>)

# Every GoogleTest program of the tree, whichever folder adds it.
function(vq_share_test_headers directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(type STREQUAL "EXECUTABLE" AND libraries MATCHES "GTest::")
            target_precompile_headers(${target} REUSE_FROM vq_test_headers)
            # A program whose flags part from the shared header's reads the headers as text,
            # and says so, rather than failing the build.
            target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        vq_share_test_headers(${subdirectory})
    endforeach()
endfunction()
vq_share_test_headers(${PROJECT_SOURCE_DIR})
