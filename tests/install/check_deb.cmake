# Makes the Debian package with CPack into a folder of its own and reads it
# back with dpkg-deb: its fields, that it holds what `cmake --install` puts
# down under /usr, and its control files; then lintian, where installed,
# which must report no errors (its warnings are printed).
#   cmake -DCPACK=... -DCONFIG=.../CPackConfig.cmake -DOUT=... -DVERSION=... -DBUILD_TYPE=... -DLIBDIR=... -DDPKG_DEB=...
#         [-DLINTIAN=...] -P check_deb.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)

file(REMOVE_RECURSE ${OUT})
run(${CPACK} --config ${CONFIG} -G DEB -B ${OUT})
file(GLOB debs ${OUT}/*.deb)
if(NOT debs MATCHES "/zaverer3ezoravad_${VERSION}_[a-z0-9]+\\.deb$")
    message(FATAL_ERROR "want one zaverer3ezoravad_${VERSION}_<arch>.deb in ${OUT}, found [${debs}]")
endif()
set(deb ${debs})
set(failures "")

# Fields, each as a pattern over the whole value.
set(fields
    "Package:zaverer3ezoravad"
    "Version:${VERSION}"
    "Architecture:[a-z0-9]+"
    "Maintainer:.+ <[^ >]+@[^ >]+>"
    "Section:libs"
    "Priority:optional"
    "Depends:.*libc6 \\(>= [0-9.]+\\).*"
    "Description:Embeds a front-cover picture into an MP3's ID3v2 tag\n .+")
foreach(entry IN LISTS fields)
    string(FIND "${entry}" ":" colon)
    string(SUBSTRING "${entry}" 0 ${colon} field)
    math(EXPR colon "${colon} + 1")
    string(SUBSTRING "${entry}" ${colon} -1 pattern)
    run(${DPKG_DEB} --field ${deb} ${field})
    string(STRIP "${output}" value)
    if(NOT value MATCHES "^${pattern}$")
        string(APPEND failures "  ${field} is [${value}], want [${pattern}]\n")
    endif()
endforeach()
run(${DPKG_DEB} --field ${deb} Depends)
if(NOT output MATCHES "libstdc\\+\\+6")
    string(APPEND failures "  Depends lacks libstdc++6: ${output}")
endif()

# The files: paths with the link targets, as dpkg-deb lists them.
run(${DPKG_DEB} --contents ${deb})
string(REGEX REPLACE "\n$" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(contents "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([-l])[^ ]+ +[^ ]+ +[0-9]+ +[^ ]+ +[^ ]+ +\\./(.*)$")
        list(APPEND contents "${CMAKE_MATCH_2}")
    endif()
endforeach()
list(SORT contents)
string(REGEX MATCH "^[0-9]+" major ${VERSION})
set(expected
    usr/bin/mp3cover
    usr/include/ZaVerEr3EzoRavad.h
    usr/${LIBDIR}/cmake/ZaVerEr3EzoRavad/ZaVerEr3EzoRavadConfig.cmake
    usr/${LIBDIR}/cmake/ZaVerEr3EzoRavad/ZaVerEr3EzoRavadConfigVersion.cmake
    usr/${LIBDIR}/cmake/ZaVerEr3EzoRavad/ZaVerEr3EzoRavadTargets-${BUILD_TYPE}.cmake
    usr/${LIBDIR}/cmake/ZaVerEr3EzoRavad/ZaVerEr3EzoRavadTargets.cmake
    "usr/${LIBDIR}/libZaVerEr3EzoRavad.so -> libZaVerEr3EzoRavad.so.${major}"
    "usr/${LIBDIR}/libZaVerEr3EzoRavad.so.${major} -> libZaVerEr3EzoRavad.so.${VERSION}"
    usr/${LIBDIR}/libZaVerEr3EzoRavad.so.${VERSION}
    usr/${LIBDIR}/pkgconfig/ZaVerEr3EzoRavad.pc
    usr/share/doc/zaverer3ezoravad/changelog.gz
    usr/share/doc/zaverer3ezoravad/copyright
    usr/share/man/man1/mp3cover.1.gz)
list(SORT expected)
if(NOT contents STREQUAL expected)
    string(APPEND failures "  the package holds [${contents}],\n  want [${expected}]\n")
endif()

# Install-time paths name /usr, not CPack's staging folder.
run(${DPKG_DEB} --extract ${deb} ${OUT}/root)
file(STRINGS ${OUT}/root/usr/${LIBDIR}/pkgconfig/ZaVerEr3EzoRavad.pc prefix REGEX "^prefix=")
if(NOT prefix STREQUAL "prefix=/usr")
    string(APPEND failures "  the pkg-config file says ${prefix}, want prefix=/usr\n")
endif()
file(STRINGS ${OUT}/root/usr/share/doc/zaverer3ezoravad/copyright format LIMIT_COUNT 1)
if(NOT format MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
    string(APPEND failures "  the copyright file is not in the machine-readable format\n")
endif()

# Control files: a shlibs entry for the SONAME and the ldconfig trigger.
run(${DPKG_DEB} --control ${deb} ${OUT}/control)
file(READ ${OUT}/control/shlibs shlibs)
if(NOT shlibs MATCHES "^libZaVerEr3EzoRavad ${major} zaverer3ezoravad \\(>= ${VERSION}\\)")
    string(APPEND failures "  shlibs is [${shlibs}]\n")
endif()
file(READ ${OUT}/control/triggers triggers)
if(NOT triggers MATCHES "activate-noawait ldconfig")
    string(APPEND failures "  no ldconfig trigger\n")
endif()

if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 ${deb} OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(report MATCHES "(^|\n)E: [^\n]*")
        string(APPEND failures "  lintian reports errors:\n${report}")
    endif()
    message(STATUS "lintian:\n${report}")
endif()

if(failures)
    message(FATAL_ERROR "${deb}:\n${failures}")
endif()
message(STATUS "${deb}: ${contents}")
