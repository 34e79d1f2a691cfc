# Builds the outside consumer against the staged install, the way a user's
# project would find it, and runs it in a folder of its own.
#   cmake -DHOW=find_package|pkg-config -DSTAGE=... -DLIBDIR=... -DSOURCE=... -DOUT=... -DVERSION=...
#         [-DGENERATOR=...] [-DCC=... -DPKG_CONFIG=...] -P check_consumer.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/run)
if(HOW STREQUAL "find_package")
    run(${CMAKE_COMMAND} -S ${SOURCE} -B ${OUT}/build -G ${GENERATOR}
        -DCMAKE_PREFIX_PATH=${STAGE} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
    run(${CMAKE_COMMAND} --build ${OUT}/build)
    set(consumer ${OUT}/build/consumer)
elseif(HOW STREQUAL "pkg-config")
    # Only the staged prefix, not the machine's own .pc files.
    set(ENV{PKG_CONFIG_LIBDIR} ${STAGE}/${LIBDIR}/pkgconfig)
    run(${PKG_CONFIG} --modversion ZaVerEr3EzoRavad)
    string(STRIP "${output}" found)
    if(NOT found STREQUAL VERSION)
        message(FATAL_ERROR "pkg-config finds version ${found}, want ${VERSION}")
    endif()
    run(${PKG_CONFIG} --cflags --libs ZaVerEr3EzoRavad)
    string(STRIP "${output}" flags)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run(${PKG_CONFIG} --variable=libdir ZaVerEr3EzoRavad)
    string(STRIP "${output}" libdir)
    set(consumer ${OUT}/consumer)
    run(${CC} -std=c99 -Wall -Wextra -Wpedantic -Werror ${SOURCE}/consumer.c ${flags}
        -Wl,-rpath,${libdir} -o ${consumer})
else()
    message(FATAL_ERROR "HOW is ${HOW}, want find_package or pkg-config")
endif()
run(${consumer} WORKING_DIRECTORY ${OUT}/run)
message(STATUS "${HOW}: ${consumer} embedded a cover")
