# Source-based coverage of the controller (host/, control/, devices/), with
# clang. Only the controller's objects are instrumented; everything that links
# them, libvq.so above all, links the profile runtime. Each loaded copy of the
# library carries its own runtime, which writes its counters when the copy is
# unloaded (its exit handler runs at dlclose) or the process exits; name the
# files with LLVM_PROFILE_FILE=...%p-%m.profraw so copies merge, not overwrite.

option(VQ_COVERAGE "Instrument the controller for clang source-based coverage" OFF)
option(VQ_COVERAGE_MCDC "Also record MC/DC (clang 19 or later)" OFF)

if(VQ_COVERAGE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VQ_COVERAGE needs clang; the coverage presets choose it")
    endif()
    set(VQ_COVERAGE_FLAGS -fprofile-instr-generate -fcoverage-mapping)
    if(VQ_COVERAGE_MCDC)
        if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
            message(FATAL_ERROR "VQ_COVERAGE_MCDC needs clang 19 or later")
        endif()
        list(APPEND VQ_COVERAGE_FLAGS -fcoverage-mcdc)
    endif()
    # The presets build the host-side tools with warnings shown, not fatal: they
    # are held to warnings-as-errors by the GCC builds. The controller is held
    # to clang's warnings here too.
    target_compile_options(vq_controller PRIVATE ${VQ_COVERAGE_FLAGS} -Werror)
    target_link_options(vq PRIVATE -fprofile-instr-generate)
    # For every later target: whatever links the controller's objects needs the runtime.
    add_link_options(-fprofile-instr-generate)
endif()
