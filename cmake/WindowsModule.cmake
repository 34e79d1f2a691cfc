# The Windows module: ZaVerEr3EzoRavad.dll with its export table fixed by a
# .def file made from src/interface/exports.txt (cmake/Exports.cmake), and a
# version resource. The 32-bit module exports exactly _setMp3CoverArt@8 at
# ordinal 1; the 64-bit one setMp3CoverArt and that name once more. The rest
# it is made from lives in src/interface/win32/.
enable_language(RC)

set(ZAVER_WIN32_DIR ${PROJECT_SOURCE_DIR}/src/interface/win32)
math(EXPR ZAVER_MODULE_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
set(ZAVER_DEF_FILE ${PROJECT_BINARY_DIR}/generated/ZaVerEr3EzoRavad.def)
zaver_module_def(${ZAVER_MODULE_BITS} ${ZAVER_DEF_FILE})
configure_file(${ZAVER_WIN32_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/zaver_version.h @ONLY)

target_sources(ZaVerEr3EzoRavad PRIVATE
    ${ZAVER_WIN32_DIR}/dll_main.cpp
    ${ZAVER_WIN32_DIR}/ZaVerEr3EzoRavad.rc)
target_include_directories(ZaVerEr3EzoRavad PRIVATE ${PROJECT_BINARY_DIR}/generated)

set_target_properties(ZaVerEr3EzoRavad PROPERTIES
    PREFIX ""
    OUTPUT_NAME ZaVerEr3EzoRavad
    LINK_DEPENDS ${ZAVER_DEF_FILE})
# The .def file is the whole export table; nothing is exported automatically.
# The import library (libZaVerEr3EzoRavad.dll.a) comes from the same table.
target_link_options(ZaVerEr3EzoRavad PRIVATE
    ${ZAVER_DEF_FILE}
    -Wl,--no-undefined
    -Wl,--exclude-all-symbols)

include(${CMAKE_CURRENT_LIST_DIR}/ModuleCompiler.cmake)
