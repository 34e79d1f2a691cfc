# Installs the build into a fresh staging prefix, as `cmake --install` does
# for a user, and checks what lands where: exactly the expected files, the
# SONAME links, and an installed mp3cover that finds its library.
#   cmake -DBUILD=... -DSTAGE=... -DVERSION=... -DBUILD_TYPE=... -DLIBDIR=... -DREADELF=... -P check_install.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${log}")
endif()

string(REGEX MATCH "^[0-9]+" major ${VERSION})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
list(SORT installed)
set(expected
    bin/mp3cover
    include/ZaVerEr3EzoRavad.h
    ${LIBDIR}/cmake/ZaVerEr3EzoRavad/ZaVerEr3EzoRavadConfig.cmake
    ${LIBDIR}/cmake/ZaVerEr3EzoRavad/ZaVerEr3EzoRavadConfigVersion.cmake
    ${LIBDIR}/cmake/ZaVerEr3EzoRavad/ZaVerEr3EzoRavadTargets-${BUILD_TYPE}.cmake
    ${LIBDIR}/cmake/ZaVerEr3EzoRavad/ZaVerEr3EzoRavadTargets.cmake
    ${LIBDIR}/libZaVerEr3EzoRavad.so
    ${LIBDIR}/libZaVerEr3EzoRavad.so.${major}
    ${LIBDIR}/libZaVerEr3EzoRavad.so.${VERSION}
    ${LIBDIR}/pkgconfig/ZaVerEr3EzoRavad.pc
    share/doc/zaverer3ezoravad/changelog.gz
    share/doc/zaverer3ezoravad/copyright
    share/man/man1/mp3cover.1.gz)
list(SORT expected)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed [${installed}],\nwant [${expected}]")
endif()

# The development link and the SONAME link, each one step down.
foreach(pair "libZaVerEr3EzoRavad.so:libZaVerEr3EzoRavad.so.${major}"
             "libZaVerEr3EzoRavad.so.${major}:libZaVerEr3EzoRavad.so.${VERSION}")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 link)
    list(GET pair 1 target)
    if(NOT IS_SYMLINK ${STAGE}/${LIBDIR}/${link})
        message(FATAL_ERROR "${LIBDIR}/${link} is not a symbolic link")
    endif()
    file(READ_SYMLINK ${STAGE}/${LIBDIR}/${link} points)
    if(NOT points STREQUAL target)
        message(FATAL_ERROR "${LIBDIR}/${link} points to ${points}, want ${target}")
    endif()
endforeach()
execute_process(COMMAND ${READELF} -d ${STAGE}/${LIBDIR}/libZaVerEr3EzoRavad.so.${VERSION} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libZaVerEr3EzoRavad\\.so\\.${major}\\]")
    message(FATAL_ERROR "the library's SONAME is not libZaVerEr3EzoRavad.so.${major}:\n${dynamic}")
endif()

file(STRINGS ${STAGE}/${LIBDIR}/pkgconfig/ZaVerEr3EzoRavad.pc prefix REGEX "^prefix=")
if(NOT prefix STREQUAL "prefix=${STAGE}")
    message(FATAL_ERROR "the pkg-config file says ${prefix}, want prefix=${STAGE}")
endif()

# The installed tool runs from the prefix without LD_LIBRARY_PATH.
execute_process(COMMAND ${STAGE}/bin/mp3cover --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "${VERSION}")
    message(FATAL_ERROR "the installed mp3cover --version gave ${rc}:\n${out}")
endif()
message(STATUS "${STAGE}: ${installed}")
