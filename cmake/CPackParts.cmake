# Read by cpack for each package it makes: which install components go in.
# The .tar.gz and the .zip take the whole install; the .deb takes the licence
# through its copyright file instead of LICENSE, and its Debian changelog.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 matris_build_dir)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${matris_build_dir};matris;Unspecified;/;${matris_build_dir};matris;debian;/")
endif()
