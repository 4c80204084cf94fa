# The Debian package, made by `cmake --build build --target package` with CPack's DEB generator:
#   /usr/lib/venulux/            the program folder: Venulux and every tool, venulux.conf -> /etc
#   /usr/bin/venulux, vx...      links into the program folder
#   /etc/venulux/venulux.conf    the installation's settings (a conffile, all lines commented)
#   /usr/share/applications, icons/hicolor, metainfo, man/man1, doc/venulux
# Library dependencies come from dpkg-shlibdeps on the installed binaries.
# The program folder is a folder of its own because the station reads its settings beside itself.
set(VENULUX_PKG_NAME venulux)
set(VENULUX_APP_ID org.venulux.venulux)
set(VENULUX_PKG_PROGRAM_DIR lib/venulux)
set(VENULUX_PKG_STAGE ${CMAKE_BINARY_DIR}/packaging)
set(VENULUX_PKG_SOURCE ${CMAKE_SOURCE_DIR}/packaging)

find_program(VENULUX_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VENULUX_HELP2MAN help2man REQUIRED)
find_program(VENULUX_GZIP gzip REQUIRED)

# Programs: the station under its lower-case name, the tools under their own.
install(TARGETS Venulux ${VENULUX_TOOLS} RUNTIME DESTINATION ${VENULUX_PKG_PROGRAM_DIR})
# Relocations read-only and resolved at start, as Debian builds its own programs.
foreach(program IN ITEMS Venulux ${VENULUX_TOOLS})
  target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
endforeach()
set(commands "venulux=Venulux")
foreach(tool IN LISTS VENULUX_TOOLS)
  list(APPEND commands "${tool}=${tool}")
endforeach()
file(REMOVE_RECURSE ${VENULUX_PKG_STAGE}/bin)
file(MAKE_DIRECTORY ${VENULUX_PKG_STAGE}/bin)
set(manpages)
foreach(pair IN LISTS commands)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 command)
  list(GET pair 1 target)
  file(CREATE_LINK ../${VENULUX_PKG_PROGRAM_DIR}/${target} ${VENULUX_PKG_STAGE}/bin/${command} SYMBOLIC)
  install(FILES ${VENULUX_PKG_STAGE}/bin/${command} DESTINATION bin)
  # A manual page from the program's --help and --version.
  if(command STREQUAL "venulux")
    set(what "microcirculation inspection station")
  else()
    set(what "command-line tool of the Venulux station")
  endif()
  set(page ${VENULUX_PKG_STAGE}/man/${command}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VENULUX_PKG_STAGE}/man
    COMMAND ${VENULUX_PKG_SOURCE}/manpage.sh ${VENULUX_HELP2MAN} $<TARGET_FILE:${target}> ${command} ${page}
            "${what}"
    DEPENDS ${target} ${VENULUX_PKG_SOURCE}/manpage.sh
    COMMENT "Manual page of ${command}"
    VERBATIM)
  list(APPEND manpages ${page})
endforeach()
install(FILES ${manpages} DESTINATION share/man/man1)

# Settings: the program folder's venulux.conf is the conffile in /etc.
file(CREATE_LINK /etc/venulux/venulux.conf ${VENULUX_PKG_STAGE}/venulux.conf SYMBOLIC)
install(FILES ${VENULUX_PKG_STAGE}/venulux.conf DESTINATION ${VENULUX_PKG_PROGRAM_DIR})
install(FILES ${VENULUX_PKG_SOURCE}/venulux.conf DESTINATION /etc/venulux)
file(WRITE ${VENULUX_PKG_STAGE}/conffiles "/etc/venulux/venulux.conf\n")

# Menu entry, icon and AppStream metadata.
install(FILES ${VENULUX_PKG_SOURCE}/${VENULUX_APP_ID}.desktop DESTINATION share/applications)
configure_file(${VENULUX_PKG_SOURCE}/${VENULUX_APP_ID}.metainfo.xml.in
               ${VENULUX_PKG_STAGE}/${VENULUX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${VENULUX_PKG_STAGE}/${VENULUX_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${VENULUX_PKG_SOURCE}/icons/venulux.svg DESTINATION share/icons/hicolor/scalable/apps)
set(VENULUX_ICON_SIZES 16 24 32 48 64 128 256)
set(icons)
foreach(size IN LISTS VENULUX_ICON_SIZES)
  set(png ${VENULUX_PKG_STAGE}/icons/${size}x${size}/venulux.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VENULUX_PKG_STAGE}/icons/${size}x${size}
    COMMAND ${VENULUX_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VENULUX_PKG_SOURCE}/icons/venulux.svg
    DEPENDS ${VENULUX_PKG_SOURCE}/icons/venulux.svg
    VERBATIM)
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  list(APPEND icons ${png})
endforeach()

# Documentation: copyright, the changelog (compressed without a time stamp), the README.
configure_file(${VENULUX_PKG_SOURCE}/changelog.in ${VENULUX_PKG_STAGE}/changelog @ONLY)
add_custom_command(OUTPUT ${VENULUX_PKG_STAGE}/changelog.gz
  COMMAND ${VENULUX_GZIP} -9nf -k ${VENULUX_PKG_STAGE}/changelog
  DEPENDS ${VENULUX_PKG_STAGE}/changelog
  VERBATIM)
install(FILES ${VENULUX_PKG_SOURCE}/copyright ${VENULUX_PKG_STAGE}/changelog.gz
        DESTINATION share/doc/${VENULUX_PKG_NAME})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/${VENULUX_PKG_NAME})

add_custom_target(venulux_package_files ALL
  DEPENDS ${manpages} ${icons} ${VENULUX_PKG_STAGE}/changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VENULUX_PKG_NAME})
set(CPACK_PACKAGE_VERSION ${VENULUX_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE VENULUX_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VENULUX_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(VENULUX_DEB_FILE ${CMAKE_BINARY_DIR}/${VENULUX_PKG_NAME}_${VENULUX_VERSION}_${VENULUX_DEB_ARCH}.deb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Venulux developers <venulux@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Fonts are data, not libraries: the Chinese captions ask for these faces.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-ukai, fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VENULUX_PKG_STAGE}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "microcirculation inspection station for a USB microscope camera")
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Venulux shows the live picture of a USB microscope camera, freezes pictures
of a client's skin into six before/after slots and stores them per client
and day beside an encrypted client table. It browses and compares earlier
days side by side and backs up all clients and pictures into one file.

The package holds the station and its command-line tools (tables, backups
and the later ones). Each user keeps their data in
~/.local/share/venulux/data unless /etc/venulux/venulux.conf names a
data folder; removing the package leaves that data alone.")
include(CPack)
