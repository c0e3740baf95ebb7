# Writes the third-party notices of a statically linked program: the template
# (doc/third-party-notices-*.in) with the packages that the named libraries
# came from filled in, then the copyright file of each of those packages and
# the licence texts named, all as this system has them. The packages are found
# with dpkg; on a system without it, or without a library's copyright file,
# the notices name the libraries alone, and their licences as the template
# does.
#
# cmake -DTEMPLATE=doc/third-party-notices-linux.in -DOUTPUT=THIRD-PARTY-NOTICES
#       -DCOMPILER=c++ -DLIBRARIES=libc.a,libstdc++.a -DLICENCES=LGPL-2.1,GPL-3
#       -DPROJECT_VERSION=1.1.0 -P third_party_notices.cmake
cmake_policy(VERSION 3.25)
string(REPLACE "," ";" libraries "${LIBRARIES}")
string(REPLACE "," ";" licences "${LICENCES}")
find_program(dpkg_query dpkg-query)

set(rule "\n==============================================================================\n")
set(packages "")
set(found "")
foreach(library IN LISTS libraries)
  execute_process(COMMAND "${COMPILER}" -print-file-name=${library}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" REALPATH)
  set(package "")
  if(dpkg_query AND IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    execute_process(COMMAND "${dpkg_query}" -S "${path}" OUTPUT_VARIABLE owner
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(owner MATCHES "^([^:, ]+)(:[a-z0-9]+)?: ")
      set(package ${CMAKE_MATCH_1})
    endif()
  endif()
  if(package STREQUAL "")
    set(package "(no package known)")
  endif()
  if(NOT package IN_LIST packages)
    list(APPEND packages "${package}")
  endif()
  string(MAKE_C_IDENTIFIER "${package}" key)
  list(APPEND "libraries_of_${key}" ${library})
endforeach()

set(MATRIS_LIBRARY_PACKAGES "")
set(copyright_files "")  # each once, however many packages share it
foreach(package IN LISTS packages)
  string(MAKE_C_IDENTIFIER "${package}" key)
  list(JOIN "libraries_of_${key}" ", " names)
  if(package STREQUAL "(no package known)")
    string(APPEND MATRIS_LIBRARY_PACKAGES "  ${names}: not from a package this system knows\n")
    continue()
  endif()
  execute_process(COMMAND "${dpkg_query}" -W "-f=\${Version} \${source:Package}=\${source:Version}"
                          ${package}
                  OUTPUT_VARIABLE about OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE " " ";" about "${about}")
  list(GET about 0 version)
  list(GET about 1 source)
  string(APPEND MATRIS_LIBRARY_PACKAGES
         "  ${names}\n    from ${package} ${version}, source package ${source}\n")
  get_filename_component(copyright /usr/share/doc/${package}/copyright REALPATH)
  if(EXISTS "${copyright}")
    string(MAKE_C_IDENTIFIER "${copyright}" key)
    if(NOT copyright IN_LIST copyright_files)
      list(APPEND copyright_files "${copyright}")
    endif()
    list(APPEND "packages_of_${key}" "${package} ${version}")
  endif()
endforeach()

set(copyrights "")
foreach(copyright IN LISTS copyright_files)
  string(MAKE_C_IDENTIFIER "${copyright}" key)
  list(JOIN "packages_of_${key}" " and " names)
  file(READ "${copyright}" text)
  string(APPEND copyrights "${rule}The copyright file of ${names} (${copyright})\n\n${text}")
endforeach()
string(STRIP "${MATRIS_LIBRARY_PACKAGES}" listed)
set(MATRIS_LIBRARY_PACKAGES "  ${listed}")

foreach(licence IN LISTS licences)
  set(path /usr/share/common-licenses/${licence})
  if(EXISTS "${path}" AND NOT copyrights STREQUAL "")
    file(READ "${path}" text)
    string(APPEND copyrights "${rule}${licence}, which the copyright files refer to (${path})\n\n${text}")
  endif()
endforeach()

file(READ "${TEMPLATE}" header)
string(CONFIGURE "${header}" header @ONLY)
file(WRITE "${OUTPUT}" "${header}${copyrights}")
