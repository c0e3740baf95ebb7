# Install rules and packages. `cmake --install` puts the program in bin/, its
# manual page (gzip-compressed) in share/man/man1/ and the licence and README
# in share/doc/matris/; on Windows the program, its licence, a README, the
# manual as plain text and the third-party notices stand side by side, with
# CR LF line ends. CPack makes a
# .deb and a .tar.gz on Linux and a .zip on Windows.
include(GNUInstallDirs)

set(MATRIS_PACKAGE_CONTACT "The matris authors <authors@matris.invalid>"
    CACHE STRING "Maintainer named in the packages, as Name <address>")

set(docs ${PROJECT_BINARY_DIR}/doc)
# The newest release that CHANGELOG.md dates ("## [VERSION] - YYYY-MM-DD"): the
# manual page bears its date. scripts/check-packages checks that its version
# is the project's.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md matris_release REGEX "^## \\[[0-9]" LIMIT_COUNT 1)
if(NOT matris_release MATCHES " - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG.md dates no release: ${matris_release}")
endif()
set(MATRIS_RELEASE_DATE ${CMAKE_MATCH_1})
# The manual page of this build's platform, with the project's version in its
# footer (see cmake/manual_page.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake)
if(WIN32)
  matris_manual_page(windows ${PROJECT_SOURCE_DIR}/doc/matris.1.in ${docs}/matris.1)
else()
  matris_manual_page(linux ${PROJECT_SOURCE_DIR}/doc/matris.1.in ${docs}/matris.1)
endif()

# The third-party notices of a statically linked program: the libraries that
# it holds, the packages they came from with their copyright files, and the
# licence texts those refer to (cmake/third_party_notices.cmake). The .tar.gz
# carries them beside its program, the .zip beside matris.exe.
function(matris_third_party_notices template output libraries licences)
  set(script ${PROJECT_SOURCE_DIR}/cmake/third_party_notices.cmake)
  list(JOIN libraries "," libraries)
  list(JOIN licences "," licences)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${template} -DOUTPUT=${output}
            -DCOMPILER=${CMAKE_CXX_COMPILER} -DLIBRARIES=${libraries} -DLICENCES=${licences}
            -DPROJECT_VERSION=${PROJECT_VERSION} -P ${script}
    DEPENDS ${template} ${script}
    VERBATIM)
endfunction()

# The compilers' version notes (.comment) tell a user nothing and only make
# the program larger; Debian's own tools strip them.
if(NOT WIN32)
  foreach(program matris matris_portable)
    if(TARGET ${program})
      add_custom_command(TARGET ${program} POST_BUILD
                         COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${program}>
                         VERBATIM)
    endif()
  endforeach()
endif()

if(WIN32)
  # What a Windows user can read: the texts with CR LF line ends, and the
  # manual page rendered as plain text.
  find_program(MATRIS_GROFF groff)
  if(NOT MATRIS_GROFF)
    message(FATAL_ERROR "groff is needed to render the manual as matris.txt: install groff-base")
  endif()
  set(crlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
  add_custom_command(
    OUTPUT ${docs}/matris.txt
    COMMAND ${MATRIS_GROFF} -man -Tascii -P-cbou ${docs}/matris.1 > ${docs}/matris.plain
    COMMAND ${CMAKE_COMMAND} -DINPUT=${docs}/matris.plain -DOUTPUT=${docs}/matris.txt -P ${crlf}
    DEPENDS ${docs}/matris.1 ${crlf}
    VERBATIM)
  add_custom_command(
    OUTPUT ${docs}/LICENSE.txt ${docs}/README.txt
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/LICENSE -DOUTPUT=${docs}/LICENSE.txt
            -P ${crlf}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/doc/README-windows.txt
            -DOUTPUT=${docs}/README.txt -P ${crlf}
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/doc/README-windows.txt ${crlf}
    VERBATIM)
  # matris.exe holds the MinGW-w64 runtime, winpthreads and GCC's C++ and
  # runtime libraries (cmake/toolchain-i686-w64-mingw32.cmake links them
  # statically).
  matris_third_party_notices(
    ${PROJECT_SOURCE_DIR}/doc/third-party-notices-windows.in ${docs}/notices.plain
    "crt2.o;libmingw32.a;libmingwex.a;libmoldname.a;libwinpthread.a;libstdc++.a;libgcc.a;libgcc_eh.a"
    GPL-3)
  add_custom_command(
    OUTPUT ${docs}/THIRD-PARTY-NOTICES.txt
    COMMAND ${CMAKE_COMMAND} -DINPUT=${docs}/notices.plain
            -DOUTPUT=${docs}/THIRD-PARTY-NOTICES.txt -P ${crlf}
    DEPENDS ${docs}/notices.plain ${crlf}
    VERBATIM)
  add_custom_target(matris_docs ALL
                    DEPENDS ${docs}/matris.txt ${docs}/LICENSE.txt ${docs}/README.txt
                            ${docs}/THIRD-PARTY-NOTICES.txt)
  install(TARGETS matris RUNTIME DESTINATION .)
  install(FILES ${docs}/matris.txt ${docs}/LICENSE.txt ${docs}/README.txt
                ${docs}/THIRD-PARTY-NOTICES.txt DESTINATION .)
else()
  find_program(MATRIS_GZIP gzip REQUIRED)
  set(changelog_script ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake)
  # Compressed as Debian wants it: at the highest level, with no name or time
  # in the header, so that the same sources give the same bytes.
  add_custom_command(
    OUTPUT ${docs}/matris.1.gz
    COMMAND ${MATRIS_GZIP} -9nkf matris.1
    DEPENDS ${docs}/matris.1
    WORKING_DIRECTORY ${docs}
    VERBATIM)
  add_custom_command(
    OUTPUT ${docs}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=changelog
            "-DMAINTAINER=${MATRIS_PACKAGE_CONTACT}" -P ${changelog_script}
    COMMAND ${MATRIS_GZIP} -9nf changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${changelog_script}
    WORKING_DIRECTORY ${docs}
    VERBATIM)
  add_custom_command(
    OUTPUT ${docs}/README.md.gz
    COMMAND ${MATRIS_GZIP} -9nc ${PROJECT_SOURCE_DIR}/README.md > ${docs}/README.md.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md
    VERBATIM)
  add_custom_target(matris_docs ALL
                    DEPENDS ${docs}/matris.1.gz ${docs}/changelog.gz ${docs}/README.md.gz)
  if(TARGET matris_portable)
    # The statically linked program holds the C library and GCC's C++ and
    # runtime libraries.
    matris_third_party_notices(
      ${PROJECT_SOURCE_DIR}/doc/third-party-notices-linux.in ${docs}/THIRD-PARTY-NOTICES
      "libc.a;libm.a;libstdc++.a;libgcc.a;libgcc_eh.a" "LGPL-2.1;GPL-3")
    add_custom_target(matris_notices ALL DEPENDS ${docs}/THIRD-PARTY-NOTICES)
  endif()

  # The .deb's copyright file, in Debian's machine-readable form, with the
  # licence's own text.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  list(REMOVE_AT license_lines 0 1 2 3)  # the title and the copyright line
  set(license_text "")
  foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
      string(APPEND license_text " .\n")
    else()
      string(APPEND license_text " ${line}\n")
    endif()
  endforeach()
  file(WRITE ${docs}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: matris
Upstream-Contact: ${MATRIS_PACKAGE_CONTACT}

Files: *
Copyright: 2026 The matris authors
License: Expat
${license_text}")

  # The parts, which cmake/CPackParts.cmake deals out to the packages:
  # Unspecified (the manual page) goes everywhere; `program` is the program on
  # the system's libraries, for `cmake --install` and the .deb; `portable` the
  # statically linked one with its third-party notices, for the .tar.gz only;
  # `texts` the README, licence and changelog as they are, which the .deb
  # carries in its own forms (`debian`) instead.
  install(TARGETS matris RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  if(TARGET matris_portable)
    install(TARGETS matris_portable RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT portable EXCLUDE_FROM_ALL)
    install(FILES ${docs}/THIRD-PARTY-NOTICES DESTINATION ${CMAKE_INSTALL_DOCDIR}
            COMPONENT portable EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${docs}/matris.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT texts)
  install(FILES ${docs}/README.md.gz ${docs}/copyright ${docs}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

  # The one lintian finding that is no fault: the program is built with
  # _FORTIFY_SOURCE, but nearly each of its calls that fortify could check
  # (memcpy, memset, memmove, read, poll) is either proved safe when compiled
  # or writes through a pointer whose object the compiler cannot see, so few
  # or none become checked calls, and lintian reports the unchecked ones.
  # scripts/check-packages shows the override and checks that the build
  # defined _FORTIFY_SOURCE.
  if(MATRIS_HARDENING)
    file(WRITE ${docs}/lintian-overrides "\
# Built with _FORTIFY_SOURCE: the compiler proved nearly each fortifiable call
# safe or could not see the size of its buffer, so few became checked calls.
matris: hardening-no-fortify-functions [usr/bin/matris]
")
    install(FILES ${docs}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME matris COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endif()

set(CPACK_PACKAGE_NAME matris)
set(CPACK_PACKAGE_VENDOR "The matris authors")
set(CPACK_PACKAGE_CONTACT "${MATRIS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiply two integer matrices typed at the console")
# Kept in lines of under 80 columns: the .deb takes them as they are.
set(CPACK_PACKAGE_DESCRIPTION "\
matris asks for the dimensions and the elements of two integer matrices in a
Turkish dialogue, prints their product formed in two ways, and ends with a
pause whose reply can run a command. Integers are 32 bits wide and the
arithmetic wraps.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Which parts of the install each package holds (see cmake/CPackParts.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackParts.cmake)
# The same modes under any umask, and SHA256SUMS beside the packages (see
# cmake/CPackModes.cmake and cmake/CPackFinish.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackFinish.cmake)

# For cmake/CPackParts.cmake: where to find the last commit's time, and whether
# the .tar.gz has its own program.
set(CPACK_MATRIS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
if(TARGET matris_portable)
  set(CPACK_MATRIS_PORTABLE ON)
else()
  set(CPACK_MATRIS_PORTABLE OFF)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB TGZ)
  # The .tar.gz says the system and the architecture that its program runs on.
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_MATRIS_ARCHIVE_SYSTEM)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is read off the binary's own libraries by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# The source release: the files that git tracks at the last commit, under
# matris-VERSION/, in packages/matris-VERSION.tar.gz, its hash in SHA256SUMS.
# git archive gives each file the commit's time, so that the same commit gives
# the same bytes.
find_package(Git QUIET)
if(GIT_EXECUTABLE AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  set(source_tarball ${CPACK_PACKAGE_DIRECTORY}/matris-${PROJECT_VERSION}.tar.gz)
  add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CPACK_PACKAGE_DIRECTORY}
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} archive --format=tar.gz
            --prefix=matris-${PROJECT_VERSION}/ -o ${source_tarball} HEAD
    COMMAND ${CMAKE_COMMAND} -DDIRECTORY=${CPACK_PACKAGE_DIRECTORY} -DFILES=${source_tarball}
            -P ${PROJECT_SOURCE_DIR}/cmake/sha256sums.cmake
    COMMENT "Source release ${source_tarball}"
    VERBATIM)
endif()
