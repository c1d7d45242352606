# Who links what, checked once every library, program and test is defined.
#
# Displays, a test on each built binary: no core area's test binary
# (CoreLinksNoWidgets_<area>) and not the command-line tool (CliLinksNoWidgets)
# loads Qt Gui or Qt Widgets (CheckNotLinked.cmake).
#
# Qt Network, a test on each program: neither the window nor the command-line tool
# loads it (ProgramLinksNoNetwork_<program>, CheckNotLinked.cmake).
#
# At configure time, from the targets' dependencies as CMake hands them on; a
# dependency that breaks one of these stops the configuration and says which target
# gets or gives what:
#   - Platform libraries: Qt SerialPort, hidapi and udev stay inside the link area's
#     implementation, behind its own interfaces. The window, the command-line tool,
#     every other core area and every core area's tests get none of their include
#     folders or definitions, and the tests of an area whose library needs none of
#     them link none of them.
#   - Include roots: no library of src/ gives its users a folder of the source tree
#     (src/ itself would let them include anything of the program); each gives an
#     include root of its own in the build tree.

get_property(core_areas GLOBAL PROPERTY KORVANE_CORE_AREAS)

# ---- Displays ----
set(no_widgets_checks CliLinksNoWidgets korvane-align-cli)
foreach(area IN LISTS core_areas)
  list(APPEND no_widgets_checks CoreLinksNoWidgets_${area} core_${area}_test)
endforeach()
while(no_widgets_checks)
  list(POP_FRONT no_widgets_checks name binary)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${binary}> "-DFORBIDDEN=libQt6(Gui|Widgets)"
            "-DWHAT=Qt Gui or Widgets" -P ${CMAKE_CURRENT_LIST_DIR}/CheckNotLinked.cmake)
endwhile()

# ---- Qt Network ----
# The window and the command-line tool load no Qt Network (only some tests' clients use it).
foreach(program IN ITEMS korvane-align korvane-align-cli)
  add_test(NAME ProgramLinksNoNetwork_${program}
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${program}> -DFORBIDDEN=libQt6Network "-DWHAT=Qt Network"
            -P ${CMAKE_CURRENT_LIST_DIR}/CheckNotLinked.cmake)
endforeach()

# ---- Platform libraries ----

# korvane_dependency_closure(<target> <compile variable> <link variable>)
#   Sets <compile variable> to the targets whose include folders and definitions
#   reach <target>'s compile line, and <link variable> to those on its link line,
#   following the links as CMake does: what a library links PUBLIC reaches its users
#   whole, what a static library links PRIVATE only their link lines
#   ($<LINK_ONLY:...>). Aliases are resolved; plain library names, flags and
#   conditional items (only imported Qt targets have these) are not targets and are
#   left out.
function(korvane_dependency_closure target compile_var link_var)
  get_target_property(direct ${target} LINK_LIBRARIES)
  set(queue)
  foreach(item IN LISTS direct)
    list(APPEND queue "compile|${item}")
  endforeach()
  set(compile)
  set(link)
  while(queue)
    list(POP_FRONT queue entry)
    string(REGEX MATCH "^([a-z]+)\\|(.*)$" entry "${entry}")
    set(mode ${CMAKE_MATCH_1})
    set(item "${CMAKE_MATCH_2}")
    if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
      set(item ${CMAKE_MATCH_1})
      set(mode link)
    endif()
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    # A target reached for compiling is also linked; one reached for linking only
    # may still be reached for compiling by another path.
    if(mode STREQUAL "compile")
      if(item IN_LIST compile)
        continue()
      endif()
      list(APPEND compile ${item})
      list(REMOVE_ITEM link ${item})
    elseif(item IN_LIST link)
      continue()
    endif()
    list(APPEND link ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      foreach(n IN LISTS next)
        list(APPEND queue "${mode}|${n}")
      endforeach()
    endif()
  endwhile()
  set(${compile_var} ${compile} PARENT_SCOPE)
  set(${link_var} ${link} PARENT_SCOPE)
endfunction()

set(platform_libraries)
foreach(lib Qt6::SerialPort PkgConfig::HIDAPI PkgConfig::UDEV)
  get_target_property(aliased ${lib} ALIASED_TARGET)
  if(aliased)
    set(lib ${aliased})
  endif()
  list(APPEND platform_libraries ${lib})
endforeach()

# korvane_platform_libraries_in(<variable> <targets...>)
#   Sets <variable> to the platform libraries among <targets>, joined by commas.
function(korvane_platform_libraries_in out_var)
  set(found)
  foreach(lib IN LISTS platform_libraries)
    if(lib IN_LIST ARGN)
      list(APPEND found ${lib})
    endif()
  endforeach()
  list(JOIN found ", " found)
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

set(sealed_targets korvane_gui korvane-align korvane_cli korvane-align-cli)
foreach(area IN LISTS core_areas)
  list(APPEND sealed_targets core_${area}_test)
  if(NOT area STREQUAL "link")
    list(APPEND sealed_targets core_${area})
  endif()
endforeach()

set(problems)
foreach(target IN LISTS sealed_targets)
  korvane_dependency_closure(${target} compile link)
  korvane_platform_libraries_in(seen ${compile})
  if(seen)
    string(APPEND problems "\n  ${target} gets the include folders of ${seen}")
  endif()
endforeach()
foreach(area IN LISTS core_areas)
  korvane_dependency_closure(core_${area} compile area_link)
  korvane_dependency_closure(core_${area}_test compile test_link)
  if(area_link)
    list(REMOVE_ITEM test_link ${area_link})
  endif()
  korvane_platform_libraries_in(extra ${test_link})
  if(extra)
    string(APPEND problems "\n  core_${area}_test links ${extra}, which the ${area} area does not need")
  endif()
endforeach()

# ---- Include roots ----

# korvane_targets_in(<variable> <folder>)
#   Sets <variable> to the targets made in <folder> and the folders below it.
function(korvane_targets_in out_var folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subfolders)
    korvane_targets_in(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

korvane_targets_in(src_targets ${PROJECT_SOURCE_DIR}/src)
foreach(target IN LISTS src_targets)
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(folder IN LISTS folders)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${folder}" NORMALIZE in_sources)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${folder}" NORMALIZE in_build)
    if(in_sources AND NOT in_build)
      string(APPEND problems "\n  ${target} gives its users the source folder ${folder}")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "A target gets or gives more than it may:${problems}\n"
    "Qt SerialPort, hidapi and udev belong to the link area's implementation: linked PRIVATE there, and "
    "explicitly by a test that uses one itself. A library of src/ gives its users an include root of the "
    "build tree (korvane_include_root), never a folder of the source tree.")
endif()
