# The installed program on Linux, laid out as the FHS wants under the install prefix, and
# its Debian package (scripts/package.sh): the executables, the manual, the menu entry, the
# icons, the commentary file type, the AppStream data and the manual pages.
include(GNUInstallDirs)

# The desktop's name for the program: the menu entry, icons, file type and AppStream data.
set(TARVO_APP_ID io.github.tarvo.CommentaryEditor)
# The day of the release that project() names, for the AppStream data and the manual pages.
set(TARVO_RELEASE_DATE 2026-12-14)
set(TARVO_DATA_NAME tarvo-commentary-editor)

find_program(TARVO_CONVERT convert REQUIRED)
find_program(TARVO_GZIP gzip REQUIRED)

set(linux_data ${PROJECT_SOURCE_DIR}/data/linux)
set(generated ${PROJECT_BINARY_DIR}/installed)
set(generated_files)

# The window icon scaled up whole pixels at a time for the menu's sizes.
foreach(size 32 48 64 128)
    set(png ${generated}/icons/${size}/${TARVO_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}
        COMMAND ${TARVO_CONVERT} ${PROJECT_SOURCE_DIR}/data/tarvo_icon.xpm -filter point
                -resize ${size}x${size} -strip PNG32:${png}
        DEPENDS ${PROJECT_SOURCE_DIR}/data/tarvo_icon.xpm
        COMMENT "Icon at ${size} pixels")
    list(APPEND generated_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Texts that carry the version: the AppStream data, the manual pages and the changelog.
configure_file(${linux_data}/${TARVO_APP_ID}.metainfo.xml.in
               ${generated}/${TARVO_APP_ID}.metainfo.xml @ONLY)
configure_file(${linux_data}/changelog.in ${generated}/changelog @ONLY)
set(man_pages tarvo-commentary-editor)
if(TARGET tarvo-commentary)
    list(APPEND man_pages tarvo-commentary)
endif()
set(gzipped ${generated}/changelog)
foreach(page ${man_pages})
    configure_file(${PROJECT_SOURCE_DIR}/data/man/${page}.1.in ${generated}/${page}.1 @ONLY)
    list(APPEND gzipped ${generated}/${page}.1)
endforeach()

# Manual pages and the changelog compressed as Debian wants them: best compression, no name
# or time stamp inside.
foreach(file ${gzipped})
    add_custom_command(OUTPUT ${file}.gz
        COMMAND ${TARVO_GZIP} -9nkf ${file}
        DEPENDS ${file}
        COMMENT "Compressing ${file}")
    list(APPEND generated_files ${file}.gz)
endforeach()

add_custom_target(tarvo_installed_files ALL DEPENDS ${generated_files})

# Everything the package holds, built: scripts/package.sh builds only this.
add_custom_target(tarvo_package_contents)
add_dependencies(tarvo_package_contents tarvo_installed_files tarvo-commentary-editor)

install(TARGETS tarvo-commentary-editor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tarvo-commentary)
    install(TARGETS tarvo-commentary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_dependencies(tarvo_package_contents tarvo-commentary)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/data/commentary_editor.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${TARVO_DATA_NAME})
install(FILES ${linux_data}/${TARVO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${linux_data}/${TARVO_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${linux_data}/${TARVO_APP_ID}.mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${TARVO_APP_ID}.xml)
install(FILES ${generated}/${TARVO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(page ${man_pages})
    install(FILES ${generated}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${generated}/copyright ${generated}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvo-commentary-editor)

# The copyright file: the MIT licence of LICENSE in Debian's form (each line indented, an empty
# one written as a dot).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" permission)
string(SUBSTRING "${licence}" ${permission} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(TARVO_LICENSE_TEXT " ${licence}")
configure_file(${linux_data}/copyright.in ${generated}/copyright @ONLY)

# The licence texts that data/licences.list names for the Linux build, beside the copyright
# file.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/licences.list licence_lines REGEX "^[^#]")
foreach(line ${licence_lines})
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 3)
        message(FATAL_ERROR "data/licences.list: not NAME BUILDS SOURCE: ${line}")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 builds)
    list(GET fields 2 source)
    if(NOT builds STREQUAL "linux" AND NOT builds STREQUAL "both")
        continue()
    endif()
    if(source MATCHES "^deps:allegro/(.*)")
        # Allegro's source as scripts/build-allegro.sh unpacked it; a build on Debian's
        # shared Allegro ships none of it.
        if(NOT EXISTS ${TARVO_ALLEGRO_PREFIX}/lib/liballeg.a)
            continue()
        endif()
        set(source ${TARVO_ALLEGRO_PREFIX}/../src/allegro-4.4.3.1/${CMAKE_MATCH_1})
    elseif(NOT IS_ABSOLUTE ${source})
        set(source ${PROJECT_SOURCE_DIR}/${source})
    endif()
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "data/licences.list: no licence text at ${source}")
    endif()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvo-commentary-editor
            RENAME ${name})
endforeach()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvo-commentary-editor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for the spoken commentary of the golf game Tarvo")
set(CPACK_PACKAGE_DESCRIPTION
"The Tarvo Commentary Editor assembles the spoken commentary of the golf game
Tarvo: one .tc file holding three text tags (title, author, comment) and, for
each of the ten game events, up to 64 voice clips taken from WAV files. Clips
can be listened to, exported back to WAV and deleted.
.
The package holds the editor with its manual, menu entry and file type, and
the command-line tool tarvo-commentary where it is built.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "Tarvo Commentary Editor developers <tarvo@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
include(CPack)

# The installed editor driven on the desktop, from scripts/test-package.sh.
if(TARVO_DESKTOP_TESTS)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package ${PROJECT_BINARY_DIR}/tests/package)
endif()
