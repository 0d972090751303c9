# On Linux: the manual pages, the bash completion, the AppStream metainfo that software centres
# list the window from, each package's changelog and copyright file, and the Debian packages.

# The copyright file in Debian's machine-readable format, made from LICENSE: its copyright line,
# and the licence's text as an indented field with "." for empty lines. It names no contact: the
# project has no address for one yet.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line")
endif()
set(copyright_holders ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" licence_start)
if(licence_start EQUAL -1)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence's text")
endif()
string(SUBSTRING "${licence}" ${licence_start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(CONFIGURE OUTPUT copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Obrindel

Files: *
Copyright: @copyright_holders@
License: Expat
 @licence@
")

# The metainfo is the text installed; its latest release, which carries that release's notes,
# must be the one the changelog names.
set(metainfo org.obrindel.Obrindel.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${metainfo})
file(READ ${metainfo} text)
if(NOT text MATCHES "<release version=\"([^\"]*)\" date=\"([^\"]*)\"")
  message(FATAL_ERROR "packaging/${metainfo} lists no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_2 STREQUAL OBRINDEL_RELEASE_DATE)
  message(FATAL_ERROR "packaging/${metainfo}: the latest release is ${CMAKE_MATCH_1} of ${CMAKE_MATCH_2}, "
                      "the changelog's ${PROJECT_VERSION} of ${OBRINDEL_RELEASE_DATE}")
endif()
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT obrindel)

# Manual pages and the changelog go in compressed with gzip -9n: no name and no time stamp in
# the header, so the same text gives the same bytes.
find_program(GZIP gzip REQUIRED)
function(obrindel_compressed file source)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND sh -c "\"$0\" -9n <\"$1\" >\"$2\"" ${GZIP} ${source} ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(${file}_gz ALL DEPENDS ${file}.gz)
endfunction()

# A manual page, installed compressed with the package of COMPONENT. The page in the tree reads
# as it is, its title line naming no release (.TH NAME SECTION "" Obrindel ...); the installed one
# has the release's date and version put into that line, and nothing else changed, which is
# checked to render without a warning wherever man shows it.
function(obrindel_manual_page page component)
  obrindel_released_page(${page})
  obrindel_compressed(${page} ${CMAKE_CURRENT_BINARY_DIR}/${page})
  string(REGEX MATCH "[^.]+$" section ${page})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component} ${ONLY_BY_NAME_${component}})
  if(BUILD_TESTING)
    add_test(NAME manual_page_${page}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/renders-cleanly ${CMAKE_CURRENT_BINARY_DIR}/${page})
  endif()
endfunction()

obrindel_manual_page(obrindel.1 obrindel)
obrindel_manual_page(obrindelctl.1 obrindelctl)
obrindel_manual_page(check_obrindel.1 obrindelctl)
# Lintian takes a page for a program that is not on PATH for a spare one: this one is meant.
install(FILES obrindelctl.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME obrindelctl
  COMPONENT obrindelctl)
obrindel_manual_page(obrindel-emulator.1 emulator)
# bash-completion loads a command's completion from a file named after the command. Its lists of
# commands and options, and how each value is completed, come from the command table.
set(completion ${CMAKE_CURRENT_BINARY_DIR}/obrindelctl.bash-completion)
obrindelctl_from_table(completion ${CMAKE_CURRENT_SOURCE_DIR}/obrindelctl.bash-completion.in ${completion})
add_custom_target(obrindelctl_completion ALL DEPENDS ${completion})
install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME obrindelctl COMPONENT obrindelctl)
# The timer and service that compare the devices with a record every hour
# (systemctl enable --now obrindelctl-check@plant.timer), where systemd looks for a package's units.
install(FILES obrindelctl-check@.service obrindelctl-check@.timer DESTINATION lib/systemd/system COMPONENT obrindelctl)

# Each package has its own copyright file and changelog, as Debian asks.
obrindel_compressed(changelog ${CMAKE_CURRENT_SOURCE_DIR}/changelog)
foreach(package component IN ZIP_LISTS OBRINDEL_PACKAGES OBRINDEL_COMPONENTS)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_BINARY_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} ${ONLY_BY_NAME_${component}})
endforeach()

if(BUILD_TESTING)
  # The emulator's and the plugin's manual pages describe the options their --help lists, no more
  # and no fewer.
  add_test(NAME emulator_manual_page
    COMMAND ${PROJECT_SOURCE_DIR}/tests/netns-run ${CMAKE_CURRENT_SOURCE_DIR}/same-options
            $<TARGET_FILE:obrindel-emulator> ${CMAKE_CURRENT_SOURCE_DIR}/obrindel-emulator.1)
  add_test(NAME check_obrindel_manual_page
    COMMAND ${PROJECT_SOURCE_DIR}/tests/netns-run ${CMAKE_CURRENT_SOURCE_DIR}/same-options
            $<TARGET_FILE:check_obrindel> ${CMAKE_CURRENT_SOURCE_DIR}/check_obrindel.1)
endif()

# Stripping for a package (cpack, or cmake --install --strip) also drops the sections that only
# say which compiler built the program, as Debian's own packages do. This runs after every other
# install rule (packaging/ is added last) on the programs that this installation put in place.
install(CODE "set(obrindel_strip \"${CMAKE_STRIP}\")" ALL_COMPONENTS)
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      if(file MATCHES "/(bin|lib/nagios/plugins)/[^/]+$")
        execute_process(COMMAND "${obrindel_strip}" --remove-section=.comment --remove-section=.note
                                "$ENV{DESTDIR}${file}"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
]] ALL_COMPONENTS)

# The Debian packages. Library dependencies come from dpkg-shlibdeps; the window also needs Qt's
# platform plugins and a font with Chinese glyphs. The programs go in stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_OBRINDEL_PACKAGE_NAME obrindel)
set(CPACK_DEBIAN_OBRINDEL_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
# The window works without the command line, which most who install the one want as well.
set(CPACK_DEBIAN_OBRINDEL_PACKAGE_RECOMMENDS "obrindelctl (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_OBRINDEL_DESCRIPTION
"find network devices and set their ports' mode and hardware checksum
Obrindel's window, 设备硬件校验配置 (device hardware checksum configuration),
finds the devices on every IPv4 network the computer is attached to with a UDP
broadcast, reads a chosen device's network ports with each port's mode and
hardware checksum setting, and writes a new mode and checksum setting for one
port back.
.
The package obrindelctl does the same from the command line.")

set(CPACK_DEBIAN_OBRINDELCTL_PACKAGE_NAME obrindelctl)
set(CPACK_DEBIAN_OBRINDELCTL_DESCRIPTION
"find network devices and set their ports' mode from the command line
obrindelctl finds the devices on every IPv4 network the computer is attached
to with a UDP broadcast, reads devices' network ports with each port's mode and
hardware checksum setting, and writes new settings, for scripts,
configuration management and plants with thousands of devices.
.
Devices are named on the command line or read from a file; results come one
line per device, as text, JSON Lines or CSV. It needs no display: the window,
in the package obrindel, does the same for one device at a time.")

set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME obrindel-emulator)
set(CPACK_DEBIAN_EMULATOR_PACKAGE_SECTION devel)
# Before 0.2.0 the emulator came in the window's package.
set(CPACK_DEBIAN_EMULATOR_PACKAGE_BREAKS "obrindel (<< 0.2.0)")
set(CPACK_DEBIAN_EMULATOR_PACKAGE_REPLACES "obrindel (<< 0.2.0)")
set(CPACK_DEBIAN_EMULATOR_DESCRIPTION
"stand-in network device for testing Obrindel
obrindel-emulator plays a device that Obrindel configures: it answers every
search for devices with a made-up device, and queries and configurations of
its ports, for trying and testing the tool without hardware.
.
It is a stand-in for testing only. Never run it on a network where people
search for real devices: every engineer who searches there would be shown the
fake device among the real ones. Run it on a network of its own, or in a
private network namespace together with the program under test.")

# A package is for other people's machines: it is made only from a tree built with Debian's
# hardening flags.
if(NOT OBRINDEL_DEBIAN_FLAGS)
  file(CONFIGURE OUTPUT refuse-package.cmake CONTENT [[
message(FATAL_ERROR "This build folder is configured without -DOBRINDEL_DEBIAN_FLAGS=ON; the packages are made only from a hardened build.")
]])
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/refuse-package.cmake)
endif()
