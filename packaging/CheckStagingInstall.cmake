# Installs the build into a staging folder as the package would (prefix /usr) and
# checks the files it holds and the manual pages' sections, then validates the
# desktop entry and the metainfo.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DVERSION=... -DWITH_CLI=0|1 -DWITH_HELP2MAN=0|1
#         -DDESKTOP_FILE_VALIDATE=... -DAPPSTREAMCLI=... -P CheckStagingInstall.cmake

set(failures 0)
macro(fail)
  message(SEND_ERROR ${ARGN})
  math(EXPR failures "${failures} + 1")
endmacro()

file(REMOVE_RECURSE ${STAGE})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result})")
endif()

set(expected
  usr/bin/korvane-align
  usr/bin/korvane-procsim
  usr/lib/udev/rules.d/70-korvane-align.rules
  usr/share/applications/com.korvane.align.desktop
  usr/share/doc/korvane-align/changelog.Debian.gz
  usr/share/doc/korvane-align/copyright
  usr/share/doc/korvane-align-simulator/changelog.Debian.gz
  usr/share/doc/korvane-align-simulator/copyright
  usr/share/icons/hicolor/scalable/apps/com.korvane.align.svg
  etc/fonts/conf.d/65-korvane-align-segoe-ui.conf
  usr/share/fontconfig/conf.avail/65-korvane-align-segoe-ui.conf
  usr/share/korvane-align/UI.INI
  usr/share/lintian/overrides/korvane-align
  usr/share/lintian/overrides/korvane-align-simulator
  usr/share/man/man1/korvane-align.1.gz
  usr/share/metainfo/com.korvane.align.metainfo.xml)
if(WITH_CLI)
  list(APPEND expected usr/bin/korvane-align-cli)
endif()
if(WITH_HELP2MAN)
  list(APPEND expected usr/share/man/man1/korvane-procsim.1.gz)
  if(WITH_CLI)
    list(APPEND expected usr/share/man/man1/korvane-align-cli.1.gz)
  endif()
endif()
list(SORT expected)
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
list(SORT found)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " e "${expected}")
  string(REPLACE ";" "\n  " f "${found}")
  fail("installed files differ\nexpected:\n  ${e}\nfound:\n  ${f}")
endif()

# The programs run from where they were installed; the installed texts are the
# program's English defaults.
foreach(program korvane-align korvane-procsim korvane-align-cli)
  set(path ${STAGE}/usr/bin/${program})
  if(EXISTS ${path} AND NOT IS_DIRECTORY ${path})
    execute_process(COMMAND test -x ${path} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      fail("${program} is not executable")
    endif()
  endif()
endforeach()
execute_process(COMMAND ${STAGE}/usr/bin/korvane-procsim --help
  RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE help)
if(NOT result EQUAL 0 OR NOT help MATCHES "usage:")
  fail("the installed simulator does not run: ${result} ${help}")
endif()
set(ui_ini ${STAGE}/usr/share/korvane-align/UI.INI)
file(STRINGS ${ui_ini} lines)
list(GET lines 0 first)
list(GET lines 1 second)
list(GET lines 36 last)
list(GET lines 37 next)
file(READ ${ui_ini} start LIMIT 11 HEX)
# English first, then the translations, a section each.
if(NOT start STREQUAL "5b456e676c6973685d0d0a" OR NOT first MATCHES "^\\[English\\]"
   OR NOT second STREQUAL "Str0=Korvane Align Tool" OR NOT last MATCHES "^Str35=Communication Error !!"
   OR NOT next MATCHES "^\\[Deutsch\\]")
  fail("the installed UI.INI does not hold the English defaults first in lines ending CR LF")
endif()

# The manual pages: the sections a reader looks for, the exit statuses, and the
# version the programs print.
set(man_dir ${STAGE}/usr/share/man/man1)
set(pages "korvane-align|SYNOPSIS,EXIT STATUS,FILES,EXAMPLES")
if(WITH_HELP2MAN)
  list(APPEND pages "korvane-procsim|SYNOPSIS,EXIT STATUS,EXAMPLES")
  if(WITH_CLI)
    list(APPEND pages "korvane-align-cli|SYNOPSIS,EXIT STATUS,FILES,EXAMPLES")
  endif()
endif()
foreach(entry IN LISTS pages)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 sections)
  string(REPLACE "," ";" sections "${sections}")
  execute_process(COMMAND gzip -dc ${man_dir}/${name}.1.gz RESULT_VARIABLE result OUTPUT_VARIABLE page)
  if(NOT result EQUAL 0)
    fail("${name}.1.gz cannot be read")
    continue()
  endif()
  foreach(section IN LISTS sections)
    if(NOT page MATCHES "\n\\.SH \"?${section}\"?\n")
      fail("${name}(1) has no ${section} section")
    endif()
  endforeach()
endforeach()
if(WITH_HELP2MAN AND WITH_CLI)
  execute_process(COMMAND gzip -dc ${man_dir}/korvane-align-cli.1.gz OUTPUT_VARIABLE page)
  string(REGEX MATCH "\n\\.SH \"EXIT STATUS\"\n(.*)\n\\.SH FILES" exit_status "${page}")
  foreach(status 0 1 2)
    if(NOT exit_status MATCHES "\\.TP\n\\.B ${status}\n")
      fail("korvane-align-cli(1) does not explain exit status ${status}")
    endif()
  endforeach()
  if(NOT page MATCHES "\"korvane-align-cli ${VERSION}\"")
    fail("korvane-align-cli(1) does not carry the version ${VERSION}")
  endif()
endif()

# The validators (desktop-file-utils, appstream).
foreach(tool DESKTOP_FILE_VALIDATE APPSTREAMCLI)
  if(NOT ${tool})
    fail("${tool} was not found when the build was configured")
  endif()
endforeach()
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${STAGE}/usr/share/applications/com.korvane.align.desktop
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    fail("desktop-file-validate: ${out}")
  endif()
endif()
if(APPSTREAMCLI)
  # The metainfo alone, strictly, and with the tree it names (desktop entry, icon).
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --strict --pedantic
      ${STAGE}/usr/share/metainfo/com.korvane.align.metainfo.xml
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    fail("appstreamcli validate: ${out}")
  endif()
  execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net --strict ${STAGE}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    fail("appstreamcli validate-tree: ${out}")
  endif()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) failed")
endif()
message(STATUS "staging install: all checks passed")
