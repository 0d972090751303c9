# Windows: what goes beside the programs, and the packages made from it by cpack in the build
# folder (scripts/windows does both):
#   obrindelctl-VERSION-windows-x64.zip   a folder of the same name holding bin\ (the window and
#                                         the command line, obrindel.exe and obrindelctl.exe),
#                                         README.txt for Windows users, LICENSE.txt and doc\ (the
#                                         manual pages as text)
#   obrindelctl-VERSION-windows-x64.exe   a 64-bit installer (NSIS, where makensis is found) into
#                                         C:\Program Files\Obrindel that offers to put bin\ on PATH
#                                         (/PATH=ALL or /PATH=USER when silent); the emulator only
#                                         when it is picked
# Text files get Windows' line ends, so that every editor shows their lines.
#
# Install components: obrindelctl (the window and the command line, and everything for their users;
# the default) and emulator, as on Linux never installed unless named.
set(windows_dir ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set(windows_components)
set(windows_contents)
if(TARGET obrindelctl)
  list(APPEND windows_components obrindelctl)
  if(TARGET obrindel)
    # The window's manual page is the Linux window's (its options, its display): this README
    # describes obrindel.exe itself.
    string(APPEND windows_contents "  bin\\obrindel.exe            the window: find devices, read and set a device's ports\n")
  endif()
  string(APPEND windows_contents "  bin\\obrindelctl.exe         the command line: find devices, list and set their ports\n"
                                 "  doc\\obrindelctl.txt         its manual\n")
endif()
list(APPEND windows_components emulator)
string(APPEND windows_contents "  bin\\obrindel-emulator.exe   a stand-in device, for trying the tool out and for tests\n"
                               "  doc\\obrindel-emulator.txt   its manual\n")
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME obrindelctl)

# A text file of the tree with Windows' line ends: `output` in the build folder from `source`.
function(obrindel_windows_text output source)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "sed 's/$/\\r/' \"$0\" >\"$1\"" ${source} ${CMAKE_CURRENT_BINARY_DIR}/${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# A manual page as text: rendered by groff as a terminal shows it, without hyphenation, bold or
# underlining, which a text file cannot show.
find_program(GROFF groff REQUIRED)
find_program(PRECONV preconv REQUIRED)
set(windows_texts README.txt LICENSE.txt)
foreach(program obrindelctl obrindel-emulator)
  if(NOT TARGET ${program})
    continue()
  endif()
  obrindel_released_page(${program}.1)
  add_custom_command(OUTPUT ${program}.page.txt
    COMMAND sh -c "\"$0\" \"$2\" | \"$1\" -man -rHY=0 -Tutf8 -P-cbou >\"$3\"" ${PRECONV} ${GROFF}
            ${CMAKE_CURRENT_BINARY_DIR}/${program}.1 ${CMAKE_CURRENT_BINARY_DIR}/${program}.page.txt
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${program}.1
    VERBATIM)
  obrindel_windows_text(${program}.txt ${CMAKE_CURRENT_BINARY_DIR}/${program}.page.txt)
  list(APPEND windows_texts ${program}.txt)
  if(program STREQUAL obrindel-emulator)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt DESTINATION doc COMPONENT emulator EXCLUDE_FROM_ALL)
  else()
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt DESTINATION doc COMPONENT obrindelctl)
  endif()
endforeach()

configure_file(${windows_dir}/README.txt.in README.in.txt @ONLY)
obrindel_windows_text(README.txt ${CMAKE_CURRENT_BINARY_DIR}/README.in.txt)
obrindel_windows_text(LICENSE.txt ${PROJECT_SOURCE_DIR}/LICENSE)
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})
# The README and the licence come with the first component, which every installation has: once,
# so that the zip, which holds every component, holds them once.
list(GET windows_components 0 first_component)
if(first_component STREQUAL emulator)
  set(only_by_name EXCLUDE_FROM_ALL)
else()
  set(only_by_name)
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .
  COMPONENT ${first_component} ${only_by_name})

set(CPACK_PACKAGE_NAME Obrindel)
set(CPACK_PACKAGE_VENDOR "Obrindel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME obrindelctl-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Obrindel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find network devices and set their ports' mode and hardware checksum")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${windows_components})
# One zip with every component in it.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The zip's folder is set per generator (generator-options.cmake): the installer puts bin\ straight
# into its folder, C:\Program Files\Obrindel.
set(CPACK_PROJECT_CONFIG_FILE ${windows_dir}/generator-options.cmake)

set(CPACK_COMPONENT_OBRINDELCTL_DISPLAY_NAME "Obrindel and obrindelctl")
set(CPACK_COMPONENT_OBRINDELCTL_DESCRIPTION "The window and the command line: find devices, list and set their ports.")
set(CPACK_COMPONENT_EMULATOR_DISPLAY_NAME "Device emulator (for testing only)")
set(CPACK_COMPONENT_EMULATOR_DESCRIPTION
  "A stand-in device that answers every search on the network it runs on: never on a network where people search for real devices.")
set(CPACK_COMPONENT_EMULATOR_DISABLED ON)

set(CPACK_GENERATOR ZIP)
find_program(MAKENSIS makensis)
if(MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
  set(CPACK_NSIS_EXECUTABLE ${MAKENSIS})
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # The project's NSIS.template.in and NSIS.InstallOptions.ini.in in place of CPack's own.
  set(CPACK_MODULE_PATH ${windows_dir})
  set(CPACK_NSIS_DISPLAY_NAME "Obrindel ${PROJECT_VERSION}")
  set(CPACK_NSIS_PACKAGE_NAME "Obrindel ${PROJECT_VERSION}")
  # A page that offers to add bin\ to PATH, for all users or the one installing (/PATH=ALL or
  # /PATH=USER when silent).
  set(CPACK_NSIS_MODIFY_PATH ON)
  # The Start menu's folder holds the window and the README beside the uninstaller.
  set(CPACK_NSIS_MENU_LINKS bin/obrindel.exe "Obrindel" README.txt "Obrindel README")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE OFF)
endif()
include(CPack)
