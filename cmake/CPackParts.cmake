# Read by cpack for each package it makes: which install components go in,
# and the time that every file in it bears.
#
# The .deb takes the program on the system's libraries and the manual page,
# with the README compressed and the licence and changelog in Debian's forms.
# The .tar.gz takes the statically linked program with its third-party
# notices, the manual page and the README, licence and changelog as they are.
# The .zip takes the whole install.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 matris_build_dir)
set(matris_parts "")
if(CPACK_GENERATOR STREQUAL "DEB")
  set(matris_parts Unspecified program debian)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(matris_parts Unspecified texts)
  if(CPACK_MATRIS_PORTABLE)
    list(APPEND matris_parts portable)
  else()
    list(APPEND matris_parts program)
  endif()
  set(CPACK_PACKAGE_FILE_NAME
      "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_MATRIS_ARCHIVE_SYSTEM}")
endif()
if(matris_parts)
  set(CPACK_INSTALL_CMAKE_PROJECTS "")
  foreach(part IN LISTS matris_parts)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${matris_build_dir}" matris ${part} /)
  endforeach()
endif()

# Reproducible packages: unless SOURCE_DATE_EPOCH says otherwise, every file
# bears the time of the last commit (in a tree unpacked from the source
# tarball, whose files all bear that time, the time of CMakeLists.txt).
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(matris_epoch "")
  find_program(matris_git git)
  if(matris_git AND EXISTS "${CPACK_MATRIS_SOURCE_DIR}/.git")
    execute_process(COMMAND "${matris_git}" -C "${CPACK_MATRIS_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE matris_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
  if(NOT matris_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${CPACK_MATRIS_SOURCE_DIR}/CMakeLists.txt" matris_epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${matris_epoch}")
endif()
