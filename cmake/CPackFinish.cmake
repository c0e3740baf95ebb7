# Run by cpack on the packages that a generator has made, before it copies
# them to the packages directory.
#
# A .deb is an ar archive of three members, and cpack gives each member the
# mode of the file it wrote, which follows the umask: 0600 under umask 077,
# 0664 under 002. dpkg-deb writes 0644 whatever the umask, and so does this
# (with dd, in the member's header of fixed columns), so that the bytes do
# not depend on the umask either. Then each package's hash goes into
# SHA256SUMS beside it (cmake/sha256sums.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/sha256sums.cmake")

function(matris_deb_member_modes deb)
  file(SIZE "${deb}" size)
  file(WRITE "${deb}.mode" "100644  ")
  set(offset 8)  # after "!<arch>\n"
  while(offset LESS size)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at ${offset}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      math(EXPR mode_offset "${offset} + 40")
      execute_process(COMMAND dd "of=${deb}" bs=1 seek=${mode_offset} conv=notrunc status=none
                      INPUT_FILE "${deb}.mode" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${deb}: could not set the mode of an ar member")
      endif()
    endif()
    # Members start at even offsets.
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
  file(REMOVE "${deb}.mode")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    matris_deb_member_modes("${package}")
  endif()
endforeach()
matris_record_checksums("${CPACK_PACKAGE_DIRECTORY}" ${CPACK_PACKAGE_FILES})
