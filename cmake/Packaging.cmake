# Install rules and packages: `cmake --install` puts the program in bin/ and its
# manual page in share/man/man1/; CPack makes a .deb and a .tar.gz on Linux and
# a .zip holding matris.exe on Windows.
include(GNUInstallDirs)

install(TARGETS matris RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/matris.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(MATRIS_PACKAGE_CONTACT "matris maintainers <maintainers@matris.invalid>"
    CACHE STRING "Maintainer named in the packages, as Name <address>")

set(CPACK_PACKAGE_NAME matris)
set(CPACK_PACKAGE_VENDOR "matris maintainers")
set(CPACK_PACKAGE_CONTACT "${MATRIS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiply two integer matrices typed at the console")
# Kept in lines of under 80 columns: the .deb takes them as they are.
set(CPACK_PACKAGE_DESCRIPTION "\
matris asks for the dimensions and the elements of two integer matrices in a
Turkish dialogue, prints their product formed in two ways, and ends with a
pause whose reply can run a command. Integers are 32 bits wide and the
arithmetic wraps.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is read off the binary's own libraries by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
