# Writes a tool's man page with help2man from its --help, one section per
# subcommand from that subcommand's --help, gzipped as Debian ships them.
# Run at build time: cmake -DHELP2MAN=... -DTOOL=... -DDESCRIPTION=... -DVERSION=...
#   -DINSTALLED_LIBRARY=... -DOUTPUT=....1.gz -P man_page.cmake
get_filename_component(tool_dir ${TOOL} DIRECTORY)
get_filename_component(tool_name ${TOOL} NAME)
# Called by its bare name, so the usage lines read "vq-sim ...", not the build
# path; defaults that name the library show where the package installs it.
set(ENV{PATH} "${tool_dir}:$ENV{PATH}")
set(ENV{VQ_LIBRARY} ${INSTALLED_LIBRARY})

execute_process(COMMAND ${tool_name} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${tool_name} --help failed (${status})")
endif()

# Subcommands are the indented names under a "Subcommands:" line, up to a blank one.
set(subcommands "")
set(in_list FALSE)
string(REPLACE "\n" ";" help_lines "${help}")
foreach(line IN LISTS help_lines)
    if(line MATCHES "^Subcommands:")
        set(in_list TRUE)
    elseif(in_list AND line MATCHES "^  +([a-z][a-z0-9-]*)( |$)")
        list(APPEND subcommands ${CMAKE_MATCH_1})
    elseif(in_list AND NOT line MATCHES "^ ")
        set(in_list FALSE)
    endif()
endforeach()

get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
set(extra ${out_dir}/${page}.include)
file(WRITE ${extra} "")
if(subcommands)
    file(APPEND ${extra} "[COMMANDS]\n")
endif()
foreach(subcommand IN LISTS subcommands)
    execute_process(COMMAND ${tool_name} ${subcommand} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${tool_name} ${subcommand} --help failed (${status})")
    endif()
    # Shown as written: backslashes escaped, no line taken for a roff request.
    string(REPLACE "\\" "\\e" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    file(APPEND ${extra} ".SS \"${tool_name} ${subcommand}\"\n.nf\n${text}\n.fi\n")
endforeach()

execute_process(
    COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${VERSION} --name=${DESCRIPTION}
            --include=${extra} --output=${out_dir}/${page} ${tool_name}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed for ${tool_name} (${status})")
endif()
execute_process(COMMAND gzip -9n -f ${out_dir}/${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed for ${page} (${status})")
endif()
