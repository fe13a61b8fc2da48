# The portable zip of the Windows build: upgrade-<edition>-windows-x64.zip holds one folder with
# upgrade.exe (the wizard) and upgrade-cli.exe, a default Upgrade.ini beside them (a program that
# finds its settings file beside itself keeps it there, so the folder works from a USB stick), a
# README for Windows users, upgrade-cli's manual as text (upgrade-cli.txt, set from the manual
# page's source at build time, so that the two say the same) and the licence. The MSI
# (packaging/windows/make-msi) installs the same files but the Upgrade.ini. `cpack -G ZIP` in the
# build directory; scripts/package windows does it for both editions, with the MSI beside. The
# texts get Windows line ends, which every Notepad shows.
set(portable ${CMAKE_CURRENT_BINARY_DIR}/portable)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/Upgrade.ini ${portable}/Upgrade.ini
  NEWLINE_STYLE CRLF)
# The README tells the edition's own wizard and commands: 2.0.1 writes one whole firmware file,
# 2.0.0 whole images or single chunks, and reads the flash back.
if(UPGRADE_EDITION STREQUAL "2.0.1")
  set(UPGRADE_README_WHAT "write new
firmware into the flash of a satellite set-top box (STB) over a serial line
(RS-232). Edition 2.0.1 takes one whole firmware file and checks it against
the STB before writing it.")
  set(UPGRADE_README_CONNECT_EXTRA "")
  set(UPGRADE_README_DUMP_ADVICE "")
  set(UPGRADE_README_SELECT "The page names the firmware family the STB reports.
   Double-click the firmware row (or right-click it, \"Open File\") and
   choose the firmware file; it is checked against the STB's chunks at once.
   Then press Next: the upgrade starts.")
  set(UPGRADE_README_RESULT "\"Upgrade Success!\"")
  set(UPGRADE_README_FIRMWARE "FIRMWARE")
  set(UPGRADE_README_STATION_FILE "fw.bin")
  set(UPGRADE_README_COMMANDS "  upgrade FIRMWARE
                check the firmware file against the STB, then write it
  upgrade --verify FIRMWARE
                the same, and read the flash back before the STB restarts
  upgrade --unless-current FIRMWARE
                write nothing, only restart the STB, when it holds it")
else()
  set(UPGRADE_README_WHAT "write new
firmware into the flash of a satellite set-top box (STB) over a serial line
(RS-232), or read the flash back into files. Edition 2.0.0 writes whole
firmware images or single chunks.")
  set(UPGRADE_README_CONNECT_EXTRA ",
   the baud rate and the parity; choose \"Data dump\" to read the flash back
   instead of writing it")
  set(UPGRADE_README_DUMP_ADVICE "
   - a failed dump: the flash was only read; a file is written only when
     its dump ends in full.")
  set(UPGRADE_README_SELECT "The page lists the whole image, the image without its
   boot loader, and the STB's chunks one by one. Double-click a row (or
   right-click it, \"Open File\"; \"Cancel Select\" takes a file back) and
   choose its file; each file is checked against the STB's chunks at once.
   For a dump, choose the files to write instead. Then press Next.")
  set(UPGRADE_README_RESULT "\"Upgrade Success!\", \"Dump Success!\"
  ")
  set(UPGRADE_README_FIRMWARE "IMAGE")
  set(UPGRADE_README_STATION_FILE "image.bin")
  set(UPGRADE_README_COMMANDS "  upgrade --image FILE
                write a whole image
  upgrade --image-no-boot FILE
                write a whole image without its boot loader
  upgrade --chunk ID_OR_NAME=FILE ...
                write single chunks (a chunk by its id or its name)
  upgrade --verify ...
                any of these, and read the flash back before the restart
  upgrade --unless-current ...
                write nothing, only restart the STB, when it holds it
  dump FILE     read the whole flash into FILE
  dump --chunk ID_OR_NAME=FILE ...
                read single chunks, each into its own file")
endif()
# Twice: the lines that the edition's values bring get their CR LF in the second pass.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/README.txt.in
  ${CMAKE_CURRENT_BINARY_DIR}/README.txt.edition @ONLY)
configure_file(${CMAKE_CURRENT_BINARY_DIR}/README.txt.edition ${portable}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
# The licence as Debian's copyright file has it, but for the simulator, which the Windows build
# does not hold.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/copyright)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/copyright licence)
string(REPLACE "with its command line and its\nSTB simulator." "and its\ncommand line." windows_licence
  "${licence}")
if(windows_licence STREQUAL licence)
  message(FATAL_ERROR "packaging/copyright no longer names the simulator as portable.cmake expects")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENCE.txt.in "${windows_licence}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/LICENCE.txt.in ${portable}/LICENCE.txt
  NEWLINE_STYLE CRLF)
find_program(SCDOC scdoc REQUIRED)
find_program(GROFF groff REQUIRED)
find_program(COL col REQUIRED)
add_custom_command(
  OUTPUT ${portable}/upgrade-cli.txt
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/man-to-text
          ${PROJECT_SOURCE_DIR}/docs/man/upgrade-cli.1.scd ${portable}/upgrade-cli.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/upgrade-cli.1.scd
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/man-to-text
  COMMENT "upgrade-cli's manual as text"
  VERBATIM)
add_custom_target(upgrade_manual_text ALL DEPENDS ${portable}/upgrade-cli.txt)
install(FILES ${portable}/Upgrade.ini ${portable}/README.txt ${portable}/upgrade-cli.txt
  ${portable}/LICENCE.txt
  DESTINATION . COMPONENT upgrade)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME upgrade)
set(CPACK_PACKAGE_VERSION ${UPGRADE_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "upgrade maintainers")
set(CPACK_PACKAGE_FILE_NAME upgrade-${UPGRADE_EDITION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
