# Makes a package for hosts into a folder of its own and checks that it holds
# exactly what a host needs, with DLLs that still pass the table checks after
# stripping. Either this build's ZIP, made by CPack:
#   cmake -DCPACK=... -DCONFIG=.../CPackConfig.cmake -DBITS=32|64 ...
# or the ZIP with both modules, made by packaging/windows-zip.cmake:
#   cmake -DZIP_SCRIPT=... -DWIN32_BUILD=... -DWIN64_BUILD=... ...
# and in both cases -DOUT=... -DCHECK_TABLES=... (and its variables)
# -DEMULATOR=<the command line that runs a Windows program> -P check_package.cmake
separate_arguments(EMULATOR)
set(host_files
    bin/ZaVerEr3EzoRavad.dll
    bin/mp3cover.exe
    include/ZaVerEr3EzoRavad.h
    lib/ZaVerEr3EzoRavad.def
    lib/ZaVerEr3EzoRavad.lib
    lib/libZaVerEr3EzoRavad.dll.a)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
if(DEFINED ZIP_SCRIPT)
    if(NOT EXISTS ${WIN32_BUILD}/ZaVerEr3EzoRavad.dll)
        message(STATUS "SKIPPED: no 32-bit DLL in ${WIN32_BUILD} to package with this one")
        return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DWIN32_BUILD=${WIN32_BUILD} -DWIN64_BUILD=${WIN64_BUILD} -DOUT=${OUT}
        -P ${ZIP_SCRIPT} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
    set(top "windows")
    set(expected LICENSE README-hosts.md)
    foreach(folder win32 win64)
        foreach(file IN LISTS host_files)
            list(APPEND expected ${folder}/${file})
        endforeach()
    endforeach()
    set(modules "win32/bin/ZaVerEr3EzoRavad.dll:32" "win64/bin/ZaVerEr3EzoRavad.dll:64")
else()
    execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
    set(top "win${BITS}")
    set(expected LICENSE README-hosts.md ${host_files})
    set(modules "bin/ZaVerEr3EzoRavad.dll:${BITS}")
endif()
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "making the package failed:\n${log}")
endif()

file(GLOB zips ${OUT}/*.zip)
if(NOT zips MATCHES "/ZaVerEr3EzoRavad-[0-9.]+-${top}\\.zip$")
    message(FATAL_ERROR "want one ZaVerEr3EzoRavad-<version>-${top}.zip in ${OUT}, found [${zips}]")
endif()
file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${OUT}/unpacked)
file(GLOB_RECURSE entries RELATIVE ${OUT}/unpacked ${OUT}/unpacked/*)
list(TRANSFORM entries REPLACE "^ZaVerEr3EzoRavad-[0-9.]+-${top}/" "")  # the versioned top folder
list(SORT entries)
list(SORT expected)
if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "the package holds [${entries}], want [${expected}]")
endif()
foreach(module IN LISTS modules)
    string(REPLACE ":" ";" module ${module})
    list(GET module 0 path)
    list(GET module 1 BITS)
    file(GLOB DLL ${OUT}/unpacked/*/${path})
    include(${CHECK_TABLES})
    # The tool beside it embeds with it, as a user runs it from the ZIP.
    get_filename_component(bin ${DLL} DIRECTORY)
    set(work ${OUT}/tool_run_${BITS})
    file(MAKE_DIRECTORY ${work})
    execute_process(COMMAND ${EMULATOR} ${bin}/mp3cover.exe --sample WORKING_DIRECTORY ${work}
        RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT rc EQUAL 0 OR NOT log MATCHES "embedded  mp3cover-sample/sample.mp3")
        message(FATAL_ERROR "${bin}/mp3cover.exe from the package did not embed (${rc}):\n${log}")
    endif()
endforeach()
message(STATUS "${zips}: ${entries}")
