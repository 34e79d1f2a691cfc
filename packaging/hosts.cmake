# What a Windows host needs, in one ZIP (the `package` target): the DLL, its
# import libraries and .def, the header, mp3cover.exe beside the DLL for
# people who embed by hand, a short README and the licence.
# The binaries are the `hosts` component, the texts `host_docs`, so that
# windows-zip.cmake can put both architectures' binaries beside one copy of
# the texts.
install(TARGETS ZaVerEr3EzoRavad
    RUNTIME DESTINATION bin COMPONENT hosts
    ARCHIVE DESTINATION lib COMPONENT hosts)
# Both architectures' .def files go by one name in their own folders.
if(TARGET mp3cover)
    install(TARGETS mp3cover RUNTIME DESTINATION bin COMPONENT hosts)
endif()
install(FILES ${ZAVER_DEF_FILE} DESTINATION lib RENAME ZaVerEr3EzoRavad.def COMPONENT hosts)
install(FILES ${ZAVER_MSVC_IMPORT_LIBRARY} DESTINATION lib COMPONENT hosts)
install(FILES ${PROJECT_SOURCE_DIR}/include/ZaVerEr3EzoRavad.h DESTINATION include COMPONENT hosts)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README-hosts.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT host_docs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ZaVerEr3EzoRavad)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
else()
    set(CPACK_SYSTEM_NAME win32)
endif()
# Only the host's files and mp3cover: tests stay out whatever they install.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};hosts;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};host_docs;/")

# What the ZIP holds, built without the test programs:
#   cmake --build <build> --target windows_zip_parts
add_custom_target(windows_zip_parts)
add_dependencies(windows_zip_parts ZaVerEr3EzoRavad msvc_import_library)
if(TARGET mp3cover)
    add_dependencies(windows_zip_parts mp3cover)
endif()
