# What both Windows cross builds share, with Debian's mingw-w64 toolchain for
# ZAVER_MINGW_PREFIX (set by the toolchain file that includes this). The
# POSIX threads flavour of the compiler gives std::thread; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ZAVER_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZAVER_MINGW_PREFIX}-g++-posix)
# The DLL starts no threads and is loaded and freed by hosts at will; the
# POSIX flavour's thread runtime, linked into it, takes a TLS index at each
# load that no unload gives back. The DLL is built by the Win32 flavour
# (cmake/ModuleCompiler.cmake), which has no std::thread but needs no runtime.
set(ZAVER_MODULE_CXX_COMPILER ${ZAVER_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${ZAVER_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZAVER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here (tests, tools) run under Wine, in a prefix of the
# build's own. The one Wine loader runs 32-bit and 64-bit programs alike.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh wine)

# Nothing but system DLLs at run time: the compiler's own runtimes and
# winpthread go into every module.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
