# libvq.so: the controller. It exports vq_main alone and needs nothing at run
# time but the C library: no C++ runtime, no exceptions, no allocator.

add_library(vq_controller OBJECT
    host/host_calls.cpp
    host/byte_links.cpp
    host/vq_main.cpp
    host/floating_point_environment.cpp
    control/controller_state.cpp
    control/ride_clock.cpp
    control/control_cycle.cpp
    control/lock_control.cpp
    control/ride_zones.cpp
    devices/display.cpp
    devices/decimal_text.cpp
    devices/position_receiver.cpp)
target_include_directories(vq_controller PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vq_controller PRIVATE vq_warnings)
target_compile_options(vq_controller PRIVATE
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-common
    # Doubles are computed in the order written, never fused or reordered.
    -ffp-contract=off -fno-fast-math
    # Frame sizes and call graph for scripts/stack-usage (the graph is GCC's alone).
    -fstack-usage $<$<CXX_COMPILER_ID:GNU>:-fcallgraph-info=su>
    # Full debug information, where the host side has line tables alone (CMakeLists.txt).
    $<$<CONFIG:RelWithDebInfo>:-g>)
# Optimised builds link the library with link-time optimisation, so the host
# wrappers and byte-link helpers inline into the cycle and a host call is one
# indirect call. Debug builds (sanitizers, coverage) and other compilers, whose
# LTO objects a plain link would not take, are left as they were.
set(VQ_OPTIMISED_BUILD
    $<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<CXX_COMPILER_ID:GNU>,$<C_COMPILER_ID:GNU>>)
target_compile_options(vq_controller PRIVATE $<${VQ_OPTIMISED_BUILD}:-flto=auto>)
set_target_properties(vq_controller PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

add_library(vq SHARED $<TARGET_OBJECTS:vq_controller>)
# Code made at link time (link-time optimisation) gets its frames and graph there.
target_link_options(vq PRIVATE "$<$<CXX_COMPILER_ID:GNU>:-fstack-usage;-fcallgraph-info=su>")
set_target_properties(vq PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    # Linking with the C driver keeps libstdc++ out of the library.
    LINKER_LANGUAGE C
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/host/libvq.map)
# On x86-64 the floating-point environment is set without the maths library.
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    target_link_libraries(vq PRIVATE m)
endif()
# clang's check of calls through function pointers needs its C++ runtime in every program
# that loads the library, C hosts included; the slots are C functions, which it cannot check.
if(VQ_SANITIZE)
    target_compile_options(vq_controller PRIVATE $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function>)
endif()
# With clang's sanitizers the runtime lives in the program that loads the library, which
# resolves the library's calls into it, so only there may the library leave symbols undefined.
set(vq_runtime_in_the_loader $<AND:$<BOOL:${VQ_SANITIZE}>,$<C_COMPILER_ID:Clang>>)
target_link_options(vq PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/host/libvq.map
    $<$<NOT:${vq_runtime_in_the_loader}>:-Wl,--no-undefined> -Wl,--as-needed -Wl,-z,relro,-z,now
    $<${VQ_OPTIMISED_BUILD}:-flto=auto> $<$<CONFIG:RelWithDebInfo>:-g>)
