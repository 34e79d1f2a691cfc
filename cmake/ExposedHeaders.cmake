# What a library of src/ shows to the code that links it. Each header named
# gets a forwarding header of the same relative name in the build tree, and
# that folder alone goes on the consumers' include path: they include
# "id3/tag.h" as before, but a header left off the list is not found. The
# forwarding header includes the real one by its full path, so that the
# real one's own includes and the compiler's messages stay in src/.
#   zaver_expose_headers(target id3/tag.h ...)
function(zaver_expose_headers target)
    set(view ${PROJECT_BINARY_DIR}/exposed/${target})
    set(wanted "")
    foreach(header IN LISTS ARGN)
        if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
            message(FATAL_ERROR "zaver_expose_headers(${target}): no src/${header}")
        endif()
        # Written only when it changes, so that a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${view}/${header}
             CONTENT "#pragma once\n#include \"${PROJECT_SOURCE_DIR}/src/${header}\"\n")
        list(APPEND wanted ${view}/${header})
    endforeach()
    # A header taken off the list goes from the view too.
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${view}/*)
    foreach(file IN LISTS present)
        if(NOT file IN_LIST wanted)
            file(REMOVE ${file})
        endif()
    endforeach()
    target_include_directories(${target} INTERFACE ${view})
endfunction()
