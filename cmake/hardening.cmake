# The hardening every Debian package is built with, for every binary: stack
# protector (strong), _FORTIFY_SOURCE, format-string checks, full RELRO and
# immediate binding (-z relro -z now); PIE comes with Debian's compiler.
# dpkg-buildflags is the source, as for a package built by Debian's tools;
# its -g/-O and path-mapping flags are left to the build type. Sanitizer and
# fuzzing builds go without (_FORTIFY_SOURCE and AddressSanitizer check the
# same calls twice).
option(TARNVIK_HARDENING "Build with Debian's hardening flags" ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
if(TARNVIK_HARDENING AND NOT TARNVIK_SANITIZE AND NOT TARNVIK_FUZZ)
  find_program(TARNVIK_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT TARNVIK_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (dpkg-dev) gives the hardening flags: install it, "
                        "or configure with -DTARNVIK_HARDENING=OFF")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${TARNVIK_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    if(kind STREQUAL LDFLAGS)
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
    list(APPEND TARNVIK_HARDENING_FLAGS ${flags})
  endforeach()
  message(STATUS "Hardening flags: ${TARNVIK_HARDENING_FLAGS}")
endif()
