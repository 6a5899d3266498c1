# The program's version and the franchise's release number of it, read once
# here and compiled into the program (src/data/version.cpp) and the package's
# version (cmake/packaging.cmake) alike.
#
# TARNVIK_VERSION is the program's own version (the window's caption, which
# stays); packaging/release holds the release number, raised by one for each
# release the franchise ships. The package's version grows with every release
# so that apt offers a new one: 1.0.0.1+r2 follows 1.0.0.1, the release
# before the data folder, and 1.0.0.1+r10 follows 1.0.0.1+r9. `--version`,
# `--status`, the metrics and the persistent log say both.
set(TARNVIK_VERSION ${PROJECT_VERSION})
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/release TARNVIK_RELEASE LIMIT_COUNT 1)
if(NOT TARNVIK_RELEASE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "packaging/release must hold the release number (got '${TARNVIK_RELEASE}')")
endif()
set(TARNVIK_PACKAGE_VERSION ${TARNVIK_VERSION}+r${TARNVIK_RELEASE})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/release)
