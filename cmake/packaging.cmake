# What `cmake --install` puts in place, and the two release forms made from it
# with CPack:
#
#   Windows (mingw-w64):  cpack -G ZIP  -> portico-<version>-windows-x86_64.zip
#     the programs, LEEME.txt and README.txt for the Windows user, and every
#     manual page as plain text, all text files in UTF-8 with CR LF line ends;
#   Linux:                cpack -G DEB  -> portico_<version>_amd64.deb
#     the programs in /usr/bin, their manual pages gzipped, and in
#     /usr/share/doc/portico the copyright file and the changelog.
#
# Included at the end of the top-level CMakeLists.txt, so that every program
# defined there is seen: PORTICO_PROGRAMS, where portico-calc joins portico and
# portico-svg when it is built, each with its manual page when doc/ has one.

set(PORTICO_MANUALS)
foreach(program IN LISTS PORTICO_PROGRAMS)
  if(EXISTS ${CMAKE_SOURCE_DIR}/doc/${program}.1)
    list(APPEND PORTICO_MANUALS ${program})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME portico)
set(CPACK_PACKAGE_VENDOR "The portico authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "input files of a plane-frame analysis from a short dialogue")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS ${PORTICO_PROGRAMS} RUNTIME DESTINATION .)

  # The texts: Windows' own LEEME.txt and README.txt (not the developer
  # README), and the manual pages rendered as plain text. A byte order mark
  # makes every version of Notepad read them as UTF-8.
  find_program(PORTICO_GROFF groff REQUIRED)
  set(bom "printf '\\357\\273\\277'")
  set(crlf "sed 's/$/\\r/'")
  set(texts)
  set(commands)
  set(sources)
  foreach(text LEEME README)
    list(APPEND texts ${CMAKE_BINARY_DIR}/${text}.txt)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/doc/${text}.windows.txt)
    list(APPEND commands COMMAND sh -c
         "(${bom} && ${crlf} '${CMAKE_SOURCE_DIR}/doc/${text}.windows.txt') > ${text}.txt")
  endforeach()
  foreach(manual IN LISTS PORTICO_MANUALS)
    list(APPEND texts ${CMAKE_BINARY_DIR}/${manual}.txt)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/doc/${manual}.1)
    list(APPEND commands COMMAND sh -c
         "'${PORTICO_GROFF}' -man -Tutf8 -P-cbou '${CMAKE_SOURCE_DIR}/doc/${manual}.1' > ${manual}.utf8 && (${bom} && ${crlf} ${manual}.utf8) > ${manual}.txt && rm ${manual}.utf8")
  endforeach()
  add_custom_command(OUTPUT ${texts} ${commands} DEPENDS ${sources}
                     WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
  add_custom_target(portico_documents ALL DEPENDS ${texts})
  install(FILES ${texts} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME portico-${PROJECT_VERSION}-windows-x86_64)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
# Directories made by the installation are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS ${PORTICO_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages and the changelog, compressed as Debian wants them: gzip -9
# without a name or a time stamp, so that the same page gives the same bytes.
find_program(PORTICO_GZIP gzip REQUIRED)
set(changelog ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
set(pages)
set(commands)
set(sources ${changelog})
foreach(manual IN LISTS PORTICO_MANUALS)
  list(APPEND pages ${CMAKE_BINARY_DIR}/man/${manual}.1.gz)
  list(APPEND sources ${CMAKE_SOURCE_DIR}/doc/${manual}.1)
  list(APPEND commands COMMAND sh -c
       "'${PORTICO_GZIP}' -9n < '${CMAKE_SOURCE_DIR}/doc/${manual}.1' > man/${manual}.1.gz")
endforeach()
list(APPEND commands COMMAND sh -c "'${PORTICO_GZIP}' -9n < '${changelog}' > man/changelog.gz")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
add_custom_command(OUTPUT ${pages} ${CMAKE_BINARY_DIR}/man/changelog.gz ${commands}
                   DEPENDS ${sources} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_custom_target(portico_compressed_documents ALL DEPENDS ${pages} ${CMAKE_BINARY_DIR}/man/changelog.gz)
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/man/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog's newest entry is the version being built: a release whose
# changelog was not brought up to date fails here rather than in lintian.
file(STRINGS ${changelog} newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^portico \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "${changelog}: the newest entry is not version ${PROJECT_VERSION}: ${newest}")
endif()

set(PORTICO_DEB_MAINTAINER "The portico authors <portico@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PORTICO_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# portico-calc loads CHOLMOD at run time, where dpkg-shlibdeps does not see it:
# its package is named here.
if(TARGET portico-calc AND PORTICO_CHOLMOD_SONAME)
  execute_process(COMMAND dpkg-query -S ${PORTICO_CHOLMOD_REAL} OUTPUT_VARIABLE PORTICO_CHOLMOD_OWNER
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^[^:]+" PORTICO_CHOLMOD_PACKAGE "${PORTICO_CHOLMOD_OWNER}")
  if(PORTICO_CHOLMOD_PACKAGE)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PORTICO_CHOLMOD_PACKAGE}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "portico asks, in Spanish, at a text console for the data of a plane, regular,
multi-storey frame (floors, bays, load cases, modulus of elasticity, heights,
spans and loads) and writes the complete fixed-width input file DATOS of a
separate plane-frame analysis program: nodes, bars, loads and supports.
portico-svg draws the frame of a DATOS file as an SVG picture, to scale.")
if(TARGET portico-calc)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
portico-calc analyses the frame of a DATOS file: displacements, reactions,
bar end forces and their diagrams.")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
