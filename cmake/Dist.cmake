# The program folder that works as installed, and the distribution that `setup` installs from:
#   dist/setup, dist/info.txt          the installer and its manifest
#   dist/app/Venulux, dist/app/data/   the application folder with its empty tables, and the
#                                      tools, which take the station's data folder by default
set(VENULUX_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(VENULUX_APP_DIR ${VENULUX_DIST_DIR}/app)
set(copy_tools)
foreach(tool IN LISTS VENULUX_TOOLS)
  list(APPEND copy_tools COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${tool}> ${VENULUX_APP_DIR}/)
endforeach()

add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VENULUX_APP_DIR}/data
  COMMAND $<TARGET_FILE:vxtables> ${VENULUX_APP_DIR}/data
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Venulux> ${VENULUX_APP_DIR}/
  # The launchers that setup makes show it.
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/packaging/icons/venulux.svg ${VENULUX_APP_DIR}/
  ${copy_tools}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:setup> ${VENULUX_DIST_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/setup/info.txt ${VENULUX_DIST_DIR}/
  DEPENDS Venulux setup vxtables ${VENULUX_TOOLS}
  COMMENT "Preparing the program folder in ${VENULUX_DIST_DIR}"
  VERBATIM)
