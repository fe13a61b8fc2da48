# Runs a test program of a Linux build from a Windows preset's ctest, and fails with what to do
# when that build has not made it:
#   cmake -DPROGRAM=<test program> -DPRESET=<Linux preset> [-DLINUX_TARGET=<its target>]
#         [-DARGS=<the program's arguments>] -P cmake/run_linux_test.cmake
if(NOT LINUX_TARGET)
  set(LINUX_TARGET cli_wine_tests)
endif()
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "No ${PROGRAM}: this test runs the Windows program against the simulator "
    "of the Linux build of the same edition. Build it first (scripts/test does): "
    "cmake --preset ${PRESET} && cmake --build --preset ${PRESET} --target ${LINUX_TARGET}")
endif()
execute_process(COMMAND "${PROGRAM}" ${ARGS} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result})")
endif()
