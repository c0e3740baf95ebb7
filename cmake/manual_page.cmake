# One manual page for both platforms: doc/matris.1.in holds what they share and,
# between the roff comments
#
#   .\" [linux]        .\" [windows]
#   ...                ...
#   .\" [end]          .\" [end]
#
# what only one of them reads. matris_manual_page(PLATFORM SOURCE OUTPUT)
# writes the page of PLATFORM (linux or windows): the other platform's parts
# and the three marks left out, @PROJECT_VERSION@ and @MATRIS_RELEASE_DATE@
# replaced. It runs again whenever the source changes.
function(matris_manual_page platform source output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  # Split into lines without CMake's list syntax getting in the way: the
  # characters that it treats specially stand in for themselves meanwhile.
  string(REPLACE "[" "<matris-open>" text "${text}")
  string(REPLACE "]" "<matris-close>" text "${text}")
  string(REPLACE ";" "<matris-semicolon>" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(mark_start "^\\.\\\\\" <matris-open>(linux|windows)<matris-close>$")
  set(mark_end "^\\.\\\\\" <matris-open>end<matris-close>$")
  set(page "")
  set(part "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${mark_start}")
      if(part)
        message(FATAL_ERROR "${source}: [${CMAKE_MATCH_1}] inside [${part}]")
      endif()
      set(part ${CMAKE_MATCH_1})
    elseif(line MATCHES "${mark_end}")
      if(NOT part)
        message(FATAL_ERROR "${source}: [end] without [linux] or [windows]")
      endif()
      set(part "")
    elseif(NOT part OR part STREQUAL platform)
      string(APPEND page "${line}\n")
    endif()
  endforeach()
  if(part)
    message(FATAL_ERROR "${source}: [${part}] without its [end]")
  endif()
  string(REPLACE "<matris-open>" "[" page "${page}")
  string(REPLACE "<matris-close>" "]" page "${page}")
  string(REPLACE "<matris-semicolon>" ";" page "${page}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${page}" @ONLY)
endfunction()
