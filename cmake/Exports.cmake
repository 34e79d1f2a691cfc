# The export files, made at configure time from src/interface/exports.txt
# (see there), and the export table each module must have. Also included by
# tests/windows/check_pe_tables.cmake in script mode.
#
# For export k (from 0) named N taking B bytes:
# - Linux: N in the version script's global list, everything else local.
# - 32-bit Windows: the one name _N@B at ordinal k+1.
# - 64-bit Windows: N at ordinal 2k+1 and, for hosts written for the 32-bit
#   module, _N@B at 2k+2, both the same function.
set(ZAVER_EXPORT_LIST ${CMAKE_CURRENT_LIST_DIR}/../src/interface/exports.txt)
cmake_path(NORMAL_PATH ZAVER_EXPORT_LIST)

# `names` and `bytes`: the exports' C names and argument bytes, in order.
function(zaver_read_exports names bytes)
    file(STRINGS ${ZAVER_EXPORT_LIST} lines)
    set(nameList "")
    set(byteList "")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)@([0-9]+)$")
            message(FATAL_ERROR "${ZAVER_EXPORT_LIST}: \"${line}\" is not NAME@BYTES")
        endif()
        list(APPEND nameList ${CMAKE_MATCH_1})
        list(APPEND byteList ${CMAKE_MATCH_2})
    endforeach()
    if(nameList STREQUAL "")
        message(FATAL_ERROR "${ZAVER_EXPORT_LIST} lists no export")
    endif()
    set(${names} ${nameList} PARENT_SCOPE)
    set(${bytes} ${byteList} PARENT_SCOPE)
endfunction()

# The names a module of `bits` (32 or 64) exports, in ordinal order from 1.
function(zaver_module_exports bits out)
    zaver_read_exports(names bytes)
    set(result "")
    foreach(name size IN ZIP_LISTS names bytes)
        if(bits STREQUAL "32")
            list(APPEND result "_${name}@${size}")
        else()
            list(APPEND result "${name}" "_${name}@${size}")
        endif()
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Writes `file` when its content changes, so that a new configure relinks nothing.
function(zaver_write_export_file file content)
    if(EXISTS ${file})
        file(READ ${file} old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE ${file} "${content}")
endfunction()

# The Linux version script, as `out`.
function(zaver_version_script out)
    zaver_read_exports(names bytes)
    list(JOIN names "; " global)
    zaver_write_export_file(${out} "{\n  global: ${global};\n  local: *;\n};\n")
endfunction()

# The .def file the module of `bits` is linked with (GNU ld; for 64 bits
# lld-link reads it too), as `out`.
function(zaver_module_def bits out)
    zaver_read_exports(names bytes)
    set(content "")
    if(bits STREQUAL "32")
        string(APPEND content
            "; The whole export table of the 32-bit module, made from exports.txt: each\n"
            "; stdcall function at its ordinal, named _name@n there (\"==\"), with no\n"
            "; undecorated alias. The name on the left is the function's symbol as the\n"
            "; linker sees it (without the C prefix underscore), so the import library\n"
            "; also serves hosts that use the header.\n")
    else()
        string(APPEND content
            "; The whole export table of the 64-bit module, made from exports.txt. x64\n"
            "; has one calling convention and no decoration, so each function's own\n"
            "; name comes first; the 32-bit module's decorated name follows at the next\n"
            "; ordinal, for hosts that look the function up by that name\n"
            "; (GetProcAddress, P/Invoke). Both are the same function. GNU ld and\n"
            "; lld-link both read this file.\n")
    endif()
    string(APPEND content "LIBRARY \"ZaVerEr3EzoRavad.dll\"\nEXPORTS\n")
    set(ordinal 1)
    foreach(name size IN ZIP_LISTS names bytes)
        if(bits STREQUAL "32")
            string(APPEND content "    ${name}@${size} @${ordinal} == _${name}@${size}\n")
            math(EXPR ordinal "${ordinal} + 1")
        else()
            math(EXPR alias "${ordinal} + 1")
            string(APPEND content "    ${name} @${ordinal}\n    _${name}@${size} = ${name} @${alias}\n")
            math(EXPR ordinal "${ordinal} + 2")
        endif()
    endforeach()
    zaver_write_export_file(${out} "${content}")
endfunction()

# The 32-bit table once more in the form Microsoft's linkers read, for the
# MSVC-format import library only, as `out`.
function(zaver_msvc_def out)
    zaver_read_exports(names bytes)
    set(content "")
    string(APPEND content
        "; The 32-bit export table once more, made from exports.txt, in the form\n"
        "; Microsoft's linkers read: on x86 a name that starts with an underscore\n"
        "; and carries @n is taken as decorated, so hosts import by exactly this\n"
        "; name. Only the MSVC-format import library is made from it; the DLL\n"
        "; itself is linked with ZaVerEr3EzoRavad.def.\n"
        "LIBRARY \"ZaVerEr3EzoRavad.dll\"\nEXPORTS\n")
    set(ordinal 1)
    foreach(name size IN ZIP_LISTS names bytes)
        string(APPEND content "    _${name}@${size} @${ordinal}\n")
        math(EXPR ordinal "${ordinal} + 1")
    endforeach()
    zaver_write_export_file(${out} "${content}")
endfunction()

# Editing the list configures again.
if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZAVER_EXPORT_LIST})
endif()
