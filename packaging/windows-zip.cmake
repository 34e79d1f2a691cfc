# The one ZIP for Windows hosts with both modules: each build's `hosts`
# component in win32/ and win64/, stripped, and the texts (README, licence)
# once at the top.
#   cmake -DWIN32_BUILD=build/windows -DWIN64_BUILD=build/windows64 -DOUT=<folder> -P windows-zip.cmake
# Both builds must be built. Leaves <folder>/ZaVerEr3EzoRavad-<version>-windows.zip.
foreach(var WIN32_BUILD WIN64_BUILD OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RunChecked.cmake)

foreach(build IN ITEMS ${WIN32_BUILD} ${WIN64_BUILD})
    if(NOT EXISTS ${build}/ZaVerEr3EzoRavad.dll)
        message(FATAL_ERROR "${build} holds no ZaVerEr3EzoRavad.dll: build it first")
    endif()
endforeach()
file(STRINGS ${WIN64_BUILD}/CMakeCache.txt version REGEX "^CMAKE_PROJECT_VERSION:")
string(REGEX REPLACE "^[^=]*=" "" version "${version}")

set(name ZaVerEr3EzoRavad-${version}-windows)
set(stage ${OUT}/${name})
file(REMOVE_RECURSE ${stage} ${OUT}/${name}.zip)
run(${CMAKE_COMMAND} --install ${WIN32_BUILD} --component hosts --prefix ${stage}/win32 --strip)
run(${CMAKE_COMMAND} --install ${WIN64_BUILD} --component hosts --prefix ${stage}/win64 --strip)
run(${CMAKE_COMMAND} --install ${WIN64_BUILD} --component host_docs --prefix ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${name}.zip --format=zip ${name}
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not make ${OUT}/${name}.zip")
endif()
message(STATUS "${OUT}/${name}.zip")
