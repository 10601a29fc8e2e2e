# vq_install_tool(TARGET DESCRIPTION "one line for the man page's NAME")
#
# Installs a host-side tool into the vq-tools package with a man page made
# from its own --help (and each subcommand's --help) by help2man. A new tool
# calls this once beside its add_executable; nothing else needs to know of it.
# On where help2man is found; the presets that package ask for them outright.
find_program(VQ_HELP2MAN help2man)
if(VQ_HELP2MAN)
    set(vq_man_pages_default ON)
else()
    set(vq_man_pages_default OFF)
endif()
option(VQ_MAN_PAGES "Make man pages from the tools' --help texts (needs help2man)" ${vq_man_pages_default})
if(VQ_MAN_PAGES AND NOT VQ_HELP2MAN)
    message(FATAL_ERROR "VQ_MAN_PAGES needs help2man (scripts/install-deps package)")
endif()

# Installed tools load the installed library beside them: the path from the
# tools' directory to it, the same in every prefix.
file(RELATIVE_PATH VQ_LIBRARY_FROM_TOOLS ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libvq.so.${PROJECT_VERSION_MAJOR})

function(vq_install_tool tool)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
    if(NOT arg_DESCRIPTION)
        message(FATAL_ERROR "vq_install_tool(${tool}): give a DESCRIPTION for its man page")
    endif()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    if(NOT VQ_MAN_PAGES)
        return()
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${tool}.1.gz)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${VQ_HELP2MAN} -DTOOL=$<TARGET_FILE:${tool}>
                -DDESCRIPTION=${arg_DESCRIPTION} -DVERSION=${PROJECT_VERSION}
                -DINSTALLED_LIBRARY=${CMAKE_INSTALL_FULL_LIBDIR}/libvq.so.${PROJECT_VERSION_MAJOR}
                -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
        DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
        COMMENT "Man page of ${tool} from its --help"
        VERBATIM)
    add_custom_target(${tool}_man_page ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()
