# Warnings as errors for the project's own code.
add_library(zaver_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(zaver_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Werror)
endif()
# GCC 12 at -O3 warns of overlapping memcpy inside std::string's own
# concatenation (a false -Wrestrict in libstdc++'s inlined code, fixed in
# GCC 13); off there, so that the optimised builds build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(zaver_warnings INTERFACE -Wno-restrict)
endif()
