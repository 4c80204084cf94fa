# The one version of the station, its tools and the Debian package: project(... VERSION ...).
# Programs include "VenuluxVersion.h" through the venulux_version target. The release date goes
# with the version into the package's changelog and AppStream metadata.
set(VENULUX_VERSION ${PROJECT_VERSION})
set(VENULUX_RELEASE_DATE "2026-12-15")
set(VENULUX_RELEASE_DATE_RFC2822 "Tue, 15 Dec 2026 08:00:00 +0000")

configure_file(${CMAKE_CURRENT_LIST_DIR}/VenuluxVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/VenuluxVersion.h @ONLY)
add_library(venulux_version INTERFACE)
target_include_directories(venulux_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
