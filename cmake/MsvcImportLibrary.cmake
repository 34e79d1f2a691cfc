# The DLL's export table once more as an import library in the MSVC format,
# for hosts built with Microsoft's tools (the GNU one serves MinGW and
# lld-link). lld-link given only a .def file writes just the import library.
find_program(ZAVER_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
# On x86 Microsoft's tools read decorated names differently from GNU ld and
# need a .def of their own; x64 has no decoration, and one file serves both.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZAVER_MSVC_MACHINE x64)
    set(ZAVER_MSVC_DEF_FILE ${ZAVER_DEF_FILE})
else()
    set(ZAVER_MSVC_MACHINE x86)
    set(ZAVER_MSVC_DEF_FILE ${PROJECT_BINARY_DIR}/generated/ZaVerEr3EzoRavad.msvc.def)
    zaver_msvc_def(${ZAVER_MSVC_DEF_FILE})
endif()
set(ZAVER_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/ZaVerEr3EzoRavad.lib)
add_custom_command(OUTPUT ${ZAVER_MSVC_IMPORT_LIBRARY}
    COMMAND ${ZAVER_LLD_LINK} /nologo /machine:${ZAVER_MSVC_MACHINE} /def:${ZAVER_MSVC_DEF_FILE} /out:${ZAVER_MSVC_IMPORT_LIBRARY}
    DEPENDS ${ZAVER_MSVC_DEF_FILE}
    COMMENT "Making the MSVC-format import library")
add_custom_target(msvc_import_library ALL DEPENDS ${ZAVER_MSVC_IMPORT_LIBRARY})
