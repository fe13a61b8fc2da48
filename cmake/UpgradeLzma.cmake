# upgrade_lzma: the LZMA library that the transfer's compression and its tests link.
# On Linux, Debian's liblzma through pkg-config. For Windows, the static liblzma that
# scripts/setup-windows-deps builds from Debian's source package into
# build/deps/mingw-w64-x86_64 (Debian packages none for mingw-w64); a static liblzma needs
# LZMA_API_STATIC in every file that includes its header.
add_library(upgrade_lzma INTERFACE)
if(WIN32)
  set(UPGRADE_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/deps/mingw-w64-x86_64"
    CACHE PATH "Where scripts/setup-windows-deps put the libraries built for mingw-w64")
  if(NOT EXISTS "${UPGRADE_WINDOWS_DEPS}/lib/liblzma.a")
    message(FATAL_ERROR "No liblzma for mingw-w64 in ${UPGRADE_WINDOWS_DEPS}: "
      "run scripts/setup-deps first")
  endif()
  target_include_directories(upgrade_lzma SYSTEM INTERFACE "${UPGRADE_WINDOWS_DEPS}/include")
  target_link_libraries(upgrade_lzma INTERFACE "${UPGRADE_WINDOWS_DEPS}/lib/liblzma.a")
  target_compile_definitions(upgrade_lzma INTERFACE LZMA_API_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
  target_link_libraries(upgrade_lzma INTERFACE PkgConfig::LZMA)
endif()
