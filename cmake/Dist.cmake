# The program folder that works as installed, and the distribution that `setup` installs from:
#   dist/setup, dist/info.txt          the installer and its manifest
#   dist/app/Venulux, dist/app/data/   the application folder with its empty tables
set(VENULUX_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(VENULUX_APP_DIR ${VENULUX_DIST_DIR}/app)

add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VENULUX_APP_DIR}/data
  COMMAND $<TARGET_FILE:vxtables> ${VENULUX_APP_DIR}/data
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Venulux> ${VENULUX_APP_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:setup> ${VENULUX_DIST_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/setup/info.txt ${VENULUX_DIST_DIR}/
  DEPENDS Venulux setup vxtables
  COMMENT "Preparing the program folder in ${VENULUX_DIST_DIR}"
  VERBATIM)
