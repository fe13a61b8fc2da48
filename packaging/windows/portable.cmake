# The portable zip of the Windows build: upgrade-<edition>-windows-x64.zip holds one folder with
# upgrade.exe (the wizard) and upgrade-cli.exe, a default Upgrade.ini beside them (a program that
# finds its settings file beside itself keeps it there, so the folder works from a USB stick), a
# README for Windows users and the licence. `cpack -G ZIP` in the build directory; scripts/package
# windows does it for both editions. The texts get Windows line ends, which every Notepad shows.
set(portable ${CMAKE_CURRENT_BINARY_DIR}/portable)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/Upgrade.ini ${portable}/Upgrade.ini
  NEWLINE_STYLE CRLF)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/README.txt.in ${portable}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/copyright ${portable}/LICENCE.txt NEWLINE_STYLE CRLF)
install(FILES ${portable}/Upgrade.ini ${portable}/README.txt ${portable}/LICENCE.txt
  DESTINATION . COMPONENT upgrade)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME upgrade)
set(CPACK_PACKAGE_VERSION ${UPGRADE_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "upgrade maintainers")
set(CPACK_PACKAGE_FILE_NAME upgrade-${UPGRADE_EDITION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
