# Checks that the layers above platform/ name no operating system: no header beyond the C++
# standard library and the project's own, and no path or environment variable of one system in
# the code. Comments may speak of systems; the code may not. Run by ctest (tests/CMakeLists.txt):
#   cmake -DROOT=<source dir> -DDIRS="library;tasks" [-DEXCLUDE="wizard/qt"] -P cmake/check_system_free.cmake
# Each directory of DIRS is checked with its subdirectories, but those of EXCLUDE (a backend
# that may use its toolkit or system).

# The headers of the C++ standard library, C's included through their <c...> names.
set(standard_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
  chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
  coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
  cwctype deque exception execution filesystem format forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
  memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
  regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
  stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  version)
# Headers of the libraries the layers may use besides the standard one (not of a system).
set(library_headers lzma.h)
# Paths and environment variables that belong to one system.
set(system_spellings
  "\"/dev/" "\"/etc" "\"/usr/" "\"/bin" "\"/sbin" "\"/tmp" "\"/proc" "\"/sys" "\"/var/"
  "\\\\\\\\.\\\\" "C:\\\\" "\"HOME\"" "\"XDG_" "\"TMPDIR\"" "\"APPDATA\"" "\"LOCALAPPDATA\""
  "\"ProgramData\"" "\"USERPROFILE\"" "\"TEMP\"" "\"TMP\"" "dialout")

set(problems "")
foreach(dir ${DIRS})
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.cpp")
  foreach(excluded ${EXCLUDE})
    list(FILTER files EXCLUDE REGEX "^${ROOT}/${excluded}/")
  endforeach()
  foreach(file ${files})
    file(STRINGS ${file} lines)
    file(RELATIVE_PATH name ${ROOT} ${file})
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      # The code without its comment: a line comment starts with "//" after a blank or at the
      # start of the line (not inside "http://", which is no path anyway).
      string(REGEX REPLACE "(^|[ \t])//.*$" "" code "${line}")
      if(code MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
        set(header "${CMAKE_MATCH_1}")
        list(FIND standard_headers "${header}" standard)
        list(FIND library_headers "${header}" library)
        if(standard EQUAL -1 AND library EQUAL -1)
          string(APPEND problems "${name}:${number}: includes <${header}>, not a standard C++ header\n")
        endif()
      elseif(code MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        # The project's headers are named from the root, as "library/link/upgrade.h".
        set(header "${CMAKE_MATCH_1}")
        if(NOT header MATCHES "^(platform|library|tasks|cli|wizard|tools)/")
          string(APPEND problems "${name}:${number}: includes \"${header}\", not a header of the project\n")
        endif()
      endif()
      foreach(spelling IN LISTS system_spellings)
        string(FIND "${code}" "${spelling}" at)
        if(at GREATER -1)
          string(APPEND problems "${name}:${number}: spells ${spelling}, which belongs to one system: ask platform/\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "Operating-system facts above platform/:\n${problems}")
endif()
