# The test set-up of the Windows build: GoogleTest compiled from Debian's sources with the cross
# compiler, and Wine as the emulator that runs the test programs, both for gtest's discovery of
# the tests and for ctest.
set(UPGRADE_GTEST_SOURCES /usr/src/googletest CACHE PATH
  "GoogleTest's sources (Debian package googletest)")
if(NOT EXISTS "${UPGRADE_GTEST_SOURCES}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in ${UPGRADE_GTEST_SOURCES}: "
    "run scripts/setup-deps first")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${UPGRADE_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own warnings are not ours to fix.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()

# cmake/wine-run starts the program under Wine in the private prefix build/wine, made and its
# server started on first use. ctest and the discovery both go through it.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run)
endif()
