# The rooms of src/ include only downward: the export composes the safe
# rewrite, the format and the system; the rewrite uses the format and the
# system; the format the system; the read-only side the format and the
# system. A quoted include of another room's header outside that order fails,
# and so does any of the format's headers in the rewrite but the rendered
# tag's: the rewrite knows a tag only as what it renders and what it replaces.
#   cmake -DSOURCE=<tree> -P check_rooms.cmake
cmake_minimum_required(VERSION 3.25)
set(below_interface rewrite id3 platform)
set(below_rewrite id3 platform)
set(below_id3 platform)
set(below_inspect id3 platform)
set(below_platform "")
set(rooms interface rewrite id3 inspect platform)
set(only_id3_of_rewrite "id3/render.h")

set(wrong "")
foreach(room IN LISTS rooms)
    file(GLOB_RECURSE files ${SOURCE}/src/${room}/*.h ${SOURCE}/src/${room}/*.cpp)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^#include \"[a-z0-9]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([a-z0-9]+)/.*" "\\1" target "${line}")
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
            if(target IN_LIST rooms AND NOT target STREQUAL room AND NOT target IN_LIST below_${room})
                file(RELATIVE_PATH shown ${SOURCE} ${file})
                list(APPEND wrong "${shown}: ${line}")
            elseif(DEFINED only_${target}_of_${room} AND NOT header IN_LIST only_${target}_of_${room})
                file(RELATIVE_PATH shown ${SOURCE} ${file})
                list(APPEND wrong "${shown}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(wrong)
    list(JOIN wrong "\n  " listed)
    message(FATAL_ERROR "includes against the rooms' order:\n  ${listed}")
endif()
