# Checks that the product's sources are ASCII, so that a compiler reading
# them in the system's code page (MSVC without /utf-8 on a CJK system) reads
# the same text. Tests may hold UTF-8; the product writes its non-ASCII
# bytes as escapes.
#   cmake -DSOURCE_DIR=... -P ascii_sources.cmake
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/platform/* ${SOURCE_DIR}/files/* ${SOURCE_DIR}/text/*
     ${SOURCE_DIR}/console/* ${SOURCE_DIR}/palm/* ${SOURCE_DIR}/driver/*)
list(APPEND sources main.cpp CMakeLists.txt)
foreach(source IN LISTS sources)
  file(READ ${SOURCE_DIR}/${source} bytes HEX)
  string(REGEX MATCH "^(..)*[89a-f][0-9a-f]" head "${bytes}")
  if(head)
    string(LENGTH "${head}" at)
    math(EXPR at "${at} / 2 - 1")
    list(APPEND found "${source} (byte ${at})")
  endif()
endforeach()
if(found)
  string(REPLACE ";" "\n  " found "${found}")
  message(FATAL_ERROR "non-ASCII text in product sources:\n  ${found}")
endif()
message(STATUS "product sources are ASCII")
