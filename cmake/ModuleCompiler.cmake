# The DLL and the engine inside it, compiled and linked by
# ZAVER_MODULE_CXX_COMPILER (the toolchain's Win32 thread flavour) while
# everything else keeps the toolchain's compiler: tests and tools use
# std::thread, which only the POSIX flavour has. The launcher runs the
# module's compiler in place of the one CMake names.
if(NOT ZAVER_MODULE_CXX_COMPILER)
    return()
endif()
find_program(ZAVER_MODULE_CXX_COMPILER_PATH NAMES ${ZAVER_MODULE_CXX_COMPILER} REQUIRED)
set(module_launcher ${CMAKE_CURRENT_LIST_DIR}/run-instead.sh ${ZAVER_MODULE_CXX_COMPILER_PATH})

# Its own copy of the engine: objects compiled against one flavour's headers
# belong with that flavour's runtime.
get_target_property(engine_sources zaver_engine SOURCES)
add_library(zaver_engine_module STATIC EXCLUDE_FROM_ALL ${engine_sources})
target_include_directories(zaver_engine_module
    PRIVATE $<TARGET_PROPERTY:zaver_engine,INCLUDE_DIRECTORIES>
    PUBLIC $<TARGET_PROPERTY:zaver_engine,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(zaver_engine_module PRIVATE zaver_warnings)

get_target_property(module_libraries ZaVerEr3EzoRavad LINK_LIBRARIES)
list(TRANSFORM module_libraries REPLACE "^zaver_engine$" zaver_engine_module)
set_target_properties(ZaVerEr3EzoRavad PROPERTIES LINK_LIBRARIES "${module_libraries}")

set_target_properties(zaver_engine_module ZaVerEr3EzoRavad PROPERTIES
    CXX_COMPILER_LAUNCHER "${module_launcher}"
    CXX_LINKER_LAUNCHER "${module_launcher}")
