# The SHA256SUMS file beside the packages, in the form that `sha256sum -c`
# reads: a line "HASH  NAME" for each package, sorted by name.
# matris_record_checksums(DIRECTORY FILE...) puts the hash of each FILE under
# its name in DIRECTORY/SHA256SUMS and keeps the lines of the other packages
# still in DIRECTORY. cpack calls it on what each generator made (see
# cmake/CPackFinish.cmake), and the source release's target as a script:
#
#   cmake -DDIRECTORY=packages -DFILES=packages/matris-1.1.0.tar.gz -P sha256sums.cmake
function(matris_record_checksums directory)
  set(sums "${directory}/SHA256SUMS")
  set(names "")
  if(EXISTS "${sums}")
    file(STRINGS "${sums}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^([0-9a-f]+)  (.+)$" AND EXISTS "${directory}/${CMAKE_MATCH_2}")
        list(APPEND names "${CMAKE_MATCH_2}")
        set("hash_${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  foreach(path IN LISTS ARGN)
    get_filename_component(name "${path}" NAME)
    file(SHA256 "${path}" "hash_${name}")
    list(APPEND names "${name}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(text "")
  foreach(name IN LISTS names)
    string(APPEND text "${hash_${name}}  ${name}\n")
  endforeach()
  file(WRITE "${sums}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  matris_record_checksums("${DIRECTORY}" ${FILES})
endif()
