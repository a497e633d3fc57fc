# Checks which key-script player build a game module carries: every build
# knows the key name ESCAPE; PERIOD and SLASH only a build that keeps them.
# WITH_PERIOD_SLASH and WITHOUT_PERIOD_SLASH are ;-lists of module libraries
# that must carry the one or the other. Run with cmake -P.
cmake_minimum_required(VERSION 3.25)
foreach(lib ${WITH_PERIOD_SLASH} ${WITHOUT_PERIOD_SLASH})
  set(names "")
  foreach(name ESCAPE PERIOD SLASH)
    file(STRINGS "${lib}" found REGEX "^${name}$")
    if(found)
      list(APPEND names ${name})
    endif()
  endforeach()
  if(lib IN_LIST WITH_PERIOD_SLASH AND NOT names STREQUAL "ESCAPE;PERIOD;SLASH")
    message(FATAL_ERROR "${lib} should carry a player build with PERIOD and SLASH (found: ${names})")
  endif()
  if(lib IN_LIST WITHOUT_PERIOD_SLASH AND NOT names STREQUAL "ESCAPE")
    message(FATAL_ERROR "${lib} should carry a player build without PERIOD and SLASH (found: ${names})")
  endif()
endforeach()
message(STATUS "player builds as expected")
