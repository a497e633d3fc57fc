# Checks which key-script player build a game module carries: every build
# knows the key name ESCAPE, only the module build also knows PERIOD and
# SLASH. MODULE and GOLF are ;-lists of module libraries that must carry the
# one or a golf build. Run with cmake -P.
cmake_minimum_required(VERSION 3.25)
foreach(lib ${MODULE} ${GOLF})
  set(names "")
  foreach(name ESCAPE PERIOD SLASH)
    file(STRINGS "${lib}" found REGEX "^${name}$")
    if(found)
      list(APPEND names ${name})
    endif()
  endforeach()
  if(lib IN_LIST MODULE AND NOT names STREQUAL "ESCAPE;PERIOD;SLASH")
    message(FATAL_ERROR "${lib} should carry the module build of the player (found: ${names})")
  endif()
  if(lib IN_LIST GOLF AND NOT names STREQUAL "ESCAPE")
    message(FATAL_ERROR "${lib} should carry a golf build of the player (found: ${names})")
  endif()
endforeach()
message(STATUS "player builds as expected")
