# Installation and packages (CPack).
#   Linux:   a Debian package, corvane_X.Y.Z_<arch>.deb (cpack -G DEB)
#   Windows: Corvane-X.Y.Z-win64.zip (or -win32) with Corvane.exe, README.txt
#            and MANUAL.txt (written for Windows, in packaging/windows/; the
#            manual's messages are the man page's), the example in examples\,
#            CHANGELOG.txt and LICENSE.txt
# Included at the end of the top-level CMakeLists.txt; scripts/package runs both.

include(GNUInstallDirs)

set(CORVANE_CONTACT "The Corvane authors <corvane@users.noreply.invalid>")
set(CORVANE_SUMMARY "package a Palm OS database application")
set(corvane_pkg_dir ${CMAKE_CURRENT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${corvane_pkg_dir})

# The files below are made from packaging/windows/, CHANGELOG.md, LICENSE
# and corvane.1 when CMake configures; an edit to any of them makes the next
# build configure again.
set(corvane_windows_docs ${PROJECT_SOURCE_DIR}/packaging/windows)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${corvane_windows_docs}/README.txt ${corvane_windows_docs}/MANUAL.txt.in
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/corvane.1 ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# Whatever the umask of the build (CI runs as root in a fresh clone), installed
# directories are 0755 and files 0644 (install() sets files explicitly).
set(corvane_dir_permissions
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${corvane_dir_permissions})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${corvane_dir_permissions})
# CPack itself creates the staging directories with the umask's modes, which
# end up in the archive: set them once everything is staged.
file(WRITE ${corvane_pkg_dir}/stage_permissions.cmake
"file(GLOB_RECURSE dirs LIST_DIRECTORIES true \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*\")
foreach(entry IN LISTS dirs)
  if(IS_DIRECTORY \"\${entry}\" AND NOT IS_SYMLINK \"\${entry}\")
    file(CHMOD \"\${entry}\" PERMISSIONS ${corvane_dir_permissions})
  endif()
endforeach()
")
set(CPACK_PRE_BUILD_SCRIPTS ${corvane_pkg_dir}/stage_permissions.cmake)

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane authors")
set(CPACK_PACKAGE_CONTACT "${CORVANE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CORVANE_SUMMARY}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The control files of the .deb 0644 whatever the umask (the data files and
# folders are set above and below): two builds of one commit give the same
# bytes (scripts/package also fixes umask, TZ and the locale).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  # Windows: everything at the top of the zip's one folder but the example,
  # text files in CR LF. README.txt and MANUAL.txt are written for Windows
  # (cmd and PowerShell, Ctrl-C rather than signals); the manual's list of
  # messages is the man page's DIAGNOSTICS, rendered as text, so that the
  # messages have one reference.
  function(corvane_write_crlf path text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${path} "${text}")
  endfunction()
  foreach(doc CHANGELOG.md LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/${doc} text)
    get_filename_component(stem ${doc} NAME_WE)
    corvane_write_crlf(${corvane_pkg_dir}/${stem}.txt "${text}")
  endforeach()
  file(READ ${corvane_windows_docs}/README.txt text)
  string(CONFIGURE "${text}" text @ONLY)
  corvane_write_crlf(${corvane_pkg_dir}/README.txt "${text}")

  find_program(CORVANE_GROFF groff REQUIRED)
  execute_process(COMMAND ${CORVANE_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/corvane.1
                  OUTPUT_VARIABLE manual RESULT_VARIABLE groff_result)
  if(NOT groff_result EQUAL 0)
    message(FATAL_ERROR "groff could not render corvane.1: ${groff_result}")
  endif()
  string(FIND "${manual}" "\nDIAGNOSTICS\n" from)
  string(FIND "${manual}" "\nEXIT STATUS\n" to)
  if(from LESS 0 OR to LESS from)
    message(FATAL_ERROR "corvane.1: no DIAGNOSTICS section before EXIT STATUS")
  endif()
  math(EXPR from "${from} + 1")
  math(EXPR length "${to} + 1 - ${from}")
  string(SUBSTRING "${manual}" ${from} ${length} CORVANE_DIAGNOSTICS)
  file(READ ${corvane_windows_docs}/MANUAL.txt.in text)
  string(CONFIGURE "${text}" text @ONLY)
  corvane_write_crlf(${corvane_pkg_dir}/MANUAL.txt "${text}")
  install(TARGETS corvane RUNTIME DESTINATION .)
  install(FILES ${corvane_pkg_dir}/README.txt ${corvane_pkg_dir}/MANUAL.txt
                ${corvane_pkg_dir}/CHANGELOG.txt ${corvane_pkg_dir}/LICENSE.txt DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/template.prc ${PROJECT_SOURCE_DIR}/examples/demo.bdb
          DESTINATION examples)

  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(corvane_platform win64)
  else()
    set(corvane_platform win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  # The files at the top of the zip: Windows' "Extract all" already makes a
  # folder named after it.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "Corvane-${PROJECT_VERSION}-${corvane_platform}")
else()
  install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compilers' version notes (.comment) serve no one in an installed
  # program (lintian: binary-has-unneeded-section); they go once it is in
  # place, as Debian's own packages strip them.
  if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvane\"
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"objcopy --remove-section=.comment failed: \${result}\")
    endif()")
  endif()

  # The man page, compressed as Debian policy asks: best compression, no name
  # or time stamp in the gzip header (so the package is reproducible).
  find_program(CORVANE_GZIP gzip REQUIRED)
  execute_process(COMMAND ${CORVANE_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/corvane.1
                  OUTPUT_FILE ${corvane_pkg_dir}/corvane.1.gz
                  RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip of corvane.1 failed: ${gzip_result}")
  endif()
  install(FILES ${corvane_pkg_dir}/corvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # /usr/share/doc/corvane/copyright in Debian's machine-readable format 1.0;
  # the licence text is LICENSE's, from its permission notice on.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REPLACE "\r\n" "\n" license "${license}")
  string(FIND "${license}" "Permission is hereby granted" start)
  if(start LESS 0)
    message(FATAL_ERROR "LICENSE: no permission notice found")
  endif()
  string(SUBSTRING "${license}" ${start} -1 license)
  string(STRIP "${license}" license)
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  file(WRITE ${corvane_pkg_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: corvane
Upstream-Contact: ${CORVANE_CONTACT}

Files: *
Copyright: 2026 The Corvane authors
License: Expat

License: Expat
 ${license}
")
  set(corvane_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvane)
  install(FILES ${corvane_pkg_dir}/copyright DESTINATION ${corvane_docdir})

  # A version without a Debian revision makes this a native package, whose
  # changelog lintian expects as changelog.gz. Its entry is the newest release
  # of CHANGELOG.md (Keep a Changelog: "## [X.Y.Z] - YYYY-MM-DD", after the
  # "## [Unreleased]" section, which is skipped), which must be this version:
  # its bullets, whatever "###" group they stand under, each rewrapped under
  # 80 columns. Its date is SOURCE_DATE_EPOCH's when set (scripts/package sets
  # the last commit's), so that the same commit packages the same text.
  file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changes)
  string(REPLACE "\r\n" "\n" changes "${changes}")
  if(NOT changes MATCHES "\n## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\n(.*)")
    message(FATAL_ERROR "CHANGELOG.md: no \"## [X.Y.Z] - YYYY-MM-DD\" section")
  endif()
  set(top_version "${CMAKE_MATCH_1}")
  set(top "${CMAKE_MATCH_2}")
  string(FIND "${top}" "\n## " next)
  if(next GREATER_EQUAL 0)
    string(SUBSTRING "${top}" 0 ${next} top)
  endif()
  if(NOT top_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md: the newest release is ${top_version}, the project ${PROJECT_VERSION}")
  endif()
  # One item per bullet: continuation lines joined to it.
  string(REGEX REPLACE "\n[ \t]+" " " top "${top}")
  # Semicolons would split CMake's lists: a stand-in until the text is written.
  string(ASCII 1 semicolon)
  string(REPLACE ";" "${semicolon}" top "${top}")
  string(REPLACE "\n" ";" lines "${top}")
  set(entries "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^- (.*)")
      continue()
    endif()
    string(REGEX REPLACE "[ ]+" ";" words "${CMAKE_MATCH_1}")
    set(out "  *")
    set(width 3)
    foreach(word IN LISTS words)
      string(LENGTH "${word}" n)
      math(EXPR after "${width} + 1 + ${n}")
      if(after GREATER 79 AND width GREATER 4)
        string(APPEND out "\n   ")
        set(width 3)
        math(EXPR after "${width} + 1 + ${n}")
      endif()
      string(APPEND out " ${word}")
      set(width ${after})
    endforeach()
    string(APPEND entries "${out}\n")
  endforeach()
  if(entries STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md: no bullet under ## ${top_version}")
  endif()
  string(REPLACE "${semicolon}" ";" entries "${entries}")
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${corvane_pkg_dir}/changelog
"corvane (${PROJECT_VERSION}) unstable; urgency=medium

${entries}
 -- ${CORVANE_CONTACT}  ${changelog_date}
")
  execute_process(COMMAND ${CORVANE_GZIP} -9 -n -c ${corvane_pkg_dir}/changelog
                  OUTPUT_FILE ${corvane_pkg_dir}/changelog.gz
                  RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip of the changelog failed: ${gzip_result}")
  endif()
  install(FILES ${corvane_pkg_dir}/changelog.gz DESTINATION ${corvane_docdir})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The Description's first line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  set(CPACK_PACKAGE_DESCRIPTION "Corvane builds the two files of a Palm OS database application: from a
display name, a PRC application template and a BDB file of raw 3072-byte
records it writes NAME.pdb, a Palm database (type DATA, creator QARN) with
one record per 3072-byte block, and NAME.prc, the template with the display
name stamped over its application-name placeholders.

It is meant to be run by an application-building environment, which reads
its messages from standard output line by line. Setting SOURCE_DATE_EPOCH
makes its output reproducible.")
endif()

include(CPack)
