# Every executable made in tools/ (and its subfolders) is a tool: each is linked with the shared
# tool defaults (version, data folder), copied beside the station in the program folder and
# installed by the package. A tool added later comes along without a line here.
# Sets VENULUX_TOOLS to the tool targets and VENULUX_TOOL_FILES to their programs.
function(venulux_collect_executables dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    venulux_collect_executables(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

venulux_collect_executables(${CMAKE_SOURCE_DIR}/tools VENULUX_TOOLS)
set(VENULUX_TOOL_FILES)
foreach(tool IN LISTS VENULUX_TOOLS)
  target_link_libraries(${tool} PRIVATE venulux_tooldefaults)
  list(APPEND VENULUX_TOOL_FILES $<TARGET_FILE:${tool}>)
endforeach()
