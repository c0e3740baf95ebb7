# Run by cpack on what it has staged, before it makes a package of it: every
# directory 0755, every file 0755 when its owner may run it and 0644 when not,
# whatever the umask under which the build and cpack ran. The install rules
# give the files these modes already, but the directories that the staging
# makes follow the umask (0700 under umask 077, 0775 under 002), and so would
# the packages' bytes and the modes that unpacking or dpkg gives them.
file(GLOB_RECURSE matris_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS matris_staged)
  if(IS_SYMLINK "${path}")
    continue()
  endif()
  set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(IS_DIRECTORY "${path}")
    list(APPEND mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  else()
    execute_process(COMMAND test -x "${path}" RESULT_VARIABLE not_executable)
    if(not_executable EQUAL 0)
      list(APPEND mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    endif()
  endif()
  file(CHMOD "${path}" PERMISSIONS ${mode})
endforeach()
