# Read by cpack for each package it makes: the zip unpacks into a folder of its own name, while the
# installer lays bin\ and the rest straight into the folder the user picks.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
