# The floors of src/ as libraries (docs/architecture.md, "The floors of
# src/"; the reasons: docs/design-notes.md, "Floors of src/").
#
# Each folder of src/ is one static library, floor_<folder>, made from every
# .cpp of the folder (a glob, so a new file joins its floor on the next
# build), and linked to the floor just below it, which brings the rest of
# the floors below. A floor never links a floor above it.
#
# Static archives alone do not catch a call that reaches upward: the
# program's link pulls every floor, so a member of an upper floor that is in
# the link anyway would satisfy it. Each floor therefore has a link check,
# floor_check_<folder>: a program of nothing but the whole floor (every
# object, --whole-archive) and the floors below it. A reference to a symbol
# of a floor above, even through a declaration written by hand without an
# include, has no definition there and the link fails, naming the symbol
# and the object. `update` depends on every check, so no build of the tool
# passes with such a call. scripts/check-floors does the same for includes.
#
# update_add_floors(SRC_DIR FLOOR...) with the floors bottom to top; the
# variable UPDATE_FLOOR_EXCLUDE lists sources that belong to no floor (the
# process entry), UPDATE_FLOOR_HEADERS_ONLY floors whose code a partial
# build leaves out (a fwpack-only build): they become headers only, like
# format, and such a build has no link checks.
include_guard(GLOBAL)

function(update_add_floors src_dir)
  if(NOT ARGN)
    message(FATAL_ERROR "update_add_floors: no floors given (the floors= line of scripts/check-floors)")
  endif()
  set(_below "")
  set(_checks "")
  # Every folder of src/ must be a floor: a folder the list does not know
  # would otherwise be left out of the build without a word.
  file(GLOB _dirs LIST_DIRECTORIES true RELATIVE ${src_dir} ${src_dir}/*)
  foreach(_d IN LISTS _dirs)
    if(IS_DIRECTORY ${src_dir}/${_d} AND NOT _d IN_LIST ARGN)
      message(FATAL_ERROR "src/${_d} is on no floor: put it on the floors= line of scripts/check-floors, "
                          "the one list of the floors, which CMake reads (docs/architecture.md, \"A new floor\")")
    endif()
  endforeach()
  foreach(_floor IN LISTS ARGN)
    file(GLOB _sources CONFIGURE_DEPENDS ${src_dir}/${_floor}/*.cpp)
    if(UPDATE_FLOOR_EXCLUDE)
      list(REMOVE_ITEM _sources ${UPDATE_FLOOR_EXCLUDE})
    endif()
    set(_lib floor_${_floor})
    if(_floor IN_LIST UPDATE_FLOOR_HEADERS_ONLY)
      set(_sources "")
    endif()
    if(_sources)
      add_library(${_lib} STATIC ${_sources})
      target_include_directories(${_lib} PUBLIC ${src_dir})
      if(_below)
        target_link_libraries(${_lib} PUBLIC ${_below})
      endif()
      update_harden(${_lib})
      if(NOT UPDATE_FLOOR_HEADERS_ONLY)
        set(_check floor_check_${_floor})
        add_executable(${_check} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/floor_check_main.cpp)
        # The linker flags by hand, not $<LINK_LIBRARY:WHOLE_ARCHIVE,...>,
        # which needs CMake 3.24 (docs/building.md, "CMake version").
        target_link_libraries(${_check} PRIVATE -Wl,--whole-archive ${_lib} -Wl,--no-whole-archive)
        list(APPEND _checks ${_check})
      endif()
    else()
      # A floor of headers only (format, and the floors a partial build
      # leaves out): its users see it by the include path of the floors above.
      add_library(${_lib} INTERFACE)
      target_include_directories(${_lib} INTERFACE ${src_dir})
      if(_below)
        target_link_libraries(${_lib} INTERFACE ${_below})
      endif()
    endif()
    set(_below ${_lib})
  endforeach()
  set(UPDATE_FLOOR_CHECKS ${_checks} PARENT_SCOPE)
endfunction()
