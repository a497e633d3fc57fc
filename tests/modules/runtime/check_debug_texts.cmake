# Checks that a timer build carries the three debug texts of Start (WITH) and
# another carries none of them (WITHOUT). Run with cmake -P.
foreach(text "[CMultimediaTimer::Start] timeGetDevCaps" "[CMultimediaTimer::Start] timeBeginPeriod"
             "[CMultimediaTimer::Start] timeSetEvent")
  string(REGEX REPLACE "([][.])" "\\\\\\1" pattern "${text}")
  file(STRINGS "${WITH}" found REGEX "${pattern}")
  if(NOT found)
    message(FATAL_ERROR "${WITH} lacks \"${text}\"")
  endif()
  file(STRINGS "${WITHOUT}" found REGEX "${pattern}")
  if(found)
    message(FATAL_ERROR "${WITHOUT} holds \"${text}\"")
  endif()
endforeach()
message(STATUS "debug texts: in ${WITH}, not in ${WITHOUT}")
