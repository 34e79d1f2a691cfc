# `cmake --install` on Linux, in the GNUInstallDirs places: the shared
# library with its SONAME links, the header, a CMake package giving
# ZaVerEr3EzoRavad::ZaVerEr3EzoRavad, a pkg-config file, mp3cover with its
# man page, and the licence.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The Debian package's name; its documents go where Debian expects them.
set(ZAVER_PACKAGE_NAME zaverer3ezoravad)
set(ZAVER_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZAVER_PACKAGE_NAME})
set(ZAVER_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})

install(TARGETS ZaVerEr3EzoRavad EXPORT ${PROJECT_NAME}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ZaVerEr3EzoRavad.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT ${PROJECT_NAME}Targets
    NAMESPACE ${PROJECT_NAME}::
    DESTINATION ${ZAVER_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}Config.cmake
    INSTALL_DESTINATION ${ZAVER_CMAKE_PACKAGE_DIR})
# One SONAME per major version, so a consumer asks for the same major.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}ConfigVersion.cmake
    DESTINATION ${ZAVER_CMAKE_PACKAGE_DIR})

# The pkg-config file names the prefix it is installed under, which
# `cmake --install --prefix` and packaging choose only at install time: it is
# written straight into its place then, from a template filled in now.
set(ZAVER_PC_PREFIX "@ZAVER_PC_PREFIX@")
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
        set(ZAVER_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
        set(ZAVER_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
endforeach()
set(pc_template ${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}.pc.in)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/pkgconfig.pc.in ${pc_template} @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(pc_folder "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
    set(pc_folder "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
    set(ZAVER_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(pc_file \"\$ENV{DESTDIR}${pc_folder}/${PROJECT_NAME}.pc\")
    message(STATUS \"Installing: \${pc_file}\")
    configure_file(\"${pc_template}\" \"\${pc_file}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")")

# The licence and the release notes in the forms Debian reads (the
# machine-readable copyright file, a compressed changelog), for every install.
find_program(ZAVER_GZIP gzip REQUIRED)
set(ZAVER_DEB_MAINTAINER "The ZaVerEr3EzoRavad developers <maintainers@zaverer3ezoravad.invalid>"
    CACHE STRING "The maintainer named in the Debian package and its changelog")
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog ${changelog} @ONLY)
set(compressed ${changelog}.gz)
if(TARGET mp3cover)
    set(man_page ${CMAKE_CURRENT_BINARY_DIR}/mp3cover.1)
    configure_file(${PROJECT_SOURCE_DIR}/docs/mp3cover.1 ${man_page} @ONLY)
    list(APPEND compressed ${man_page}.gz)
endif()
foreach(file IN LISTS compressed)
    string(REGEX REPLACE "\\.gz$" "" plain ${file})
    # -n: no name or time stamp inside, so the bytes depend on the text only.
    add_custom_command(OUTPUT ${file}
        COMMAND ${ZAVER_GZIP} -9nkf ${plain}
        DEPENDS ${plain})
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${compressed})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${changelog}.gz DESTINATION ${ZAVER_PACKAGE_DOCDIR})

if(TARGET mp3cover)
    # The tool finds the library from its own place, so it runs from any
    # prefix, a staging folder or ~/.local as well as /usr.
    file(RELATIVE_PATH tool_to_library /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(mp3cover PROPERTIES INSTALL_RPATH "$ORIGIN/${tool_to_library}")
    install(TARGETS mp3cover RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
