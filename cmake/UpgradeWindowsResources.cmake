# The resources every Windows program of ours carries, compiled by windres into it: the
# application manifest (cmake/windows/program.manifest.in), the icon made at build time from the
# wizard's pictures (cmake/make_ico.py) and the version information of the edition
# (cmake/windows/program.rc.in).
#   upgrade_windows_resources(TARGET NAME program KIND "command line" [WINDOWED])
# WINDOWED: a program with windows, whose manifest also asks for the common controls of version
# 6 and per-monitor DPI awareness.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(upgrade_windows_resources)
  cmake_parse_arguments(ARG "WINDOWED" "TARGET;NAME;KIND" "" ${ARGN})
  set(UPGRADE_PROGRAM ${ARG_NAME})
  set(UPGRADE_PROGRAM_KIND ${ARG_KIND})
  string(REPLACE "." "," UPGRADE_VERSION_QUAD "${UPGRADE_EDITION},0")
  set(UPGRADE_VERSION_QUAD_DOTS "${UPGRADE_EDITION}.0")
  set(UPGRADE_MANIFEST_DEPENDENCY "")
  set(UPGRADE_MANIFEST_SETTINGS "")
  if(ARG_WINDOWED)
    set(UPGRADE_MANIFEST_DEPENDENCY "
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"
                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>
    </dependentAssembly>
  </dependency>")
    set(UPGRADE_MANIFEST_SETTINGS "
      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>
      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}-resources)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in
    ${dir}/${ARG_NAME}.manifest @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${dir}/${ARG_NAME}.rc @ONLY)
  set(pictures)
  # The sizes Windows draws in the title bar, the task bar and Explorer at every scaling, each
  # drawn for its size.
  foreach(size 16 20 24 32 40 48 64 256)
    list(APPEND pictures ${PROJECT_SOURCE_DIR}/wizard/resources/icon-${size}.png)
  endforeach()
  add_custom_command(
    OUTPUT ${dir}/upgrade.ico
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/make_ico.py ${dir}/upgrade.ico
            ${pictures}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_ico.py ${pictures}
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${dir}/${ARG_NAME}.rc)
  set_source_files_properties(${dir}/${ARG_NAME}.rc PROPERTIES
    OBJECT_DEPENDS "${dir}/upgrade.ico;${dir}/${ARG_NAME}.manifest")
  # windres looks for the files the script names beside it.
  target_include_directories(${ARG_TARGET} PRIVATE ${dir})
endfunction()
