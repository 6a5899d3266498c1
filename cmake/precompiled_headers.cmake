# Precompiled headers for every target of the tree, set from here so that no
# folder's CMakeLists.txt has to know about them.
#
# Most of a translation unit's compile time here is spent parsing Qt's
# headers (a test that includes <QtTest> parses all of QtCore). Each target
# gets the precompiled header of its Qt flavour: the set of Qt modules whose
# compile definitions reach it (QT_CORE_LIB, QT_SQL_LIB, QT_GUI_LIB,
# QT_WIDGETS_LIB). Qt's headers test those macros, so a header precompiled
# under one set is refused by the compiler under another; one donor target
# per flavour builds it once and every other target of that flavour reuses
# it (PRECOMPILE_HEADERS_REUSE_FROM).
#
# QtTest's headers stay out: qtestcase.h and qtest.h test
# QT_TESTCASE_BUILDDIR, which Qt sets to each test's own folder, so a header
# holding them would serve one folder only. They are small; what they pull
# in (all of QtCore) is in the header, so the tests share the libraries'
# header (QT_TESTLIB_LIB is read by none of it).
#
# The header is only a speed-up: every source still includes what it uses.
# A compiler that refuses it says so (-Winvalid-pch, an error under
# TARNVIK_WERROR) instead of silently parsing everything again. Configure
# with -DTARNVIK_PCH=OFF to build without them. The sharing rests on gcc's
# rule that a macro the header never reads may differ; the whole tree is
# built this way with gcc only, so with another compiler (clang for the fuzz
# build) it is off unless asked for.

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(tarnvik_pch_default ON)
else()
  set(tarnvik_pch_default OFF)
endif()
option(TARNVIK_PCH "Precompile the Qt and standard headers shared by the targets" ${tarnvik_pch_default})

set(TARNVIK_PCH_STD <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional>
                    <stdexcept> <string> <thread> <utility> <vector>)
# Per Qt module, what its flavour's header holds.
set(TARNVIK_PCH_Core <QtCore/QtCore>)
set(TARNVIK_PCH_Sql <QtSql/QtSql>)
set(TARNVIK_PCH_Gui <QtGui/QtGui>)
set(TARNVIK_PCH_Widgets <QtWidgets/QtWidgets>)
set(TARNVIK_PCH_MODULES Core Sql Gui Widgets)
# A flavour used by fewer targets than this gets no header: building it
# costs more than it saves.
set(TARNVIK_PCH_MIN_USERS 3)

# Collects in out_var the Qt modules (of TARNVIK_PCH_MODULES) whose usage
# requirements reach a target linking `items` (its LINK_LIBRARIES, or an
# INTERFACE_LINK_LIBRARIES further down).
function(_tarnvik_pch_walk items seen_var found_var)
  set(seen ${${seen_var}})
  set(found ${${found_var}})
  foreach(item IN LISTS items)
    # Markers of a link made from another folder, and link-only entries,
    # which carry no compile definitions.
    if(item MATCHES "^::@" OR item MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    if(item MATCHES "^Qt6::(.+)$")
      if(CMAKE_MATCH_1 IN_LIST TARNVIK_PCH_MODULES)
        list(APPEND found ${CMAKE_MATCH_1})
      endif()
    endif()
    if(NOT TARGET "${item}" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(next "${aliased}")
    else()
      get_target_property(next "${item}" INTERFACE_LINK_LIBRARIES)
    endif()
    if(next)
      _tarnvik_pch_walk("${next}" seen found)
    endif()
  endforeach()
  set(${seen_var} ${seen} PARENT_SCOPE)
  set(${found_var} ${found} PARENT_SCOPE)
endfunction()

function(_tarnvik_pch_flavour target out_var)
  get_target_property(direct ${target} LINK_LIBRARIES)
  set(seen "")
  set(found "")
  if(direct)
    _tarnvik_pch_walk("${direct}" seen found)
  endif()
  set(flavour "")
  foreach(module IN LISTS TARNVIK_PCH_MODULES)
    if(module IN_LIST found)
      string(APPEND flavour "_${module}")
    endif()
  endforeach()
  set(${out_var} "${flavour}" PARENT_SCOPE)
endfunction()

# The donor of a flavour: an object library of one empty source that links
# the flavour's Qt modules and precompiles its header.
function(_tarnvik_pch_donor flavour out_var)
  set(donor tarnvik_pch${flavour})
  if(NOT TARGET ${donor})
    set(source ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
    # Written only when it changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header of ${donor}.\n")
    add_library(${donor} OBJECT ${source})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
    set(headers ${TARNVIK_PCH_STD})
    string(REPLACE "_" ";" modules "${flavour}")
    foreach(module IN LISTS modules)
      if(module)
        target_link_libraries(${donor} PRIVATE Qt6::${module})
        list(APPEND headers ${TARNVIK_PCH_${module}})
      endif()
    endforeach()
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  set(${out_var} ${donor} PARENT_SCOPE)
endfunction()

# Gives every C++ target under `dir` (its folder and the ones below) the
# precompiled header of its flavour. Targets that set compile options of
# their own, or a precompiled header of their own, are left alone: the
# shared header would not match their flags.
function(tarnvik_precompile_headers_in dir)
  if(NOT TARNVIK_PCH)
    return()
  endif()
  set(users "")
  _tarnvik_pch_collect(${dir} users)
  set(flavours "")
  foreach(user IN LISTS users)
    string(REPLACE "=" ";" pair "${user}")
    list(GET pair 1 flavour)
    list(APPEND flavours ${flavour})
  endforeach()
  foreach(user IN LISTS users)
    string(REPLACE "=" ";" pair "${user}")
    list(GET pair 0 target)
    list(GET pair 1 flavour)
    set(count ${flavours})
    list(FILTER count INCLUDE REGEX "^${flavour}$")
    list(LENGTH count count)
    if(count LESS TARNVIK_PCH_MIN_USERS)
      continue()
    endif()
    _tarnvik_pch_donor("${flavour}" donor)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
    # A program's classes with Q_OBJECT live in its .cpp files, which
    # include their own moc output, so AUTOMOC's mocs_compilation.cpp of a
    # program is empty: loading the header into it costs more than the
    # file itself.
    get_target_property(type ${target} TYPE)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(binary_dir ${target} BINARY_DIR)
    if(type STREQUAL "EXECUTABLE" AND automoc)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Appends <target>=<flavour> to out_var for every target under dir that can
# take a shared header.
function(_tarnvik_pch_collect dir out_var)
  set(users ${${out_var}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(directory_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^tarnvik_pch_")
      continue()
    endif()
    get_target_property(own_headers ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    if(own_headers OR reused OR NOT "${options}" STREQUAL "${directory_options}")
      continue()
    endif()
    _tarnvik_pch_flavour(${target} flavour)
    if(flavour MATCHES "_Core")
      list(APPEND users "${target}=${flavour}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _tarnvik_pch_collect(${subdir} users)
  endforeach()
  set(${out_var} ${users} PARENT_SCOPE)
endfunction()
