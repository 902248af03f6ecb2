# Holds the sources to the map of layers: each folder includes only its own
# headers and those of the layers below it, and only the driver (with the
# entry, main.cpp) reads the environment or says anything.
#   cmake -DSOURCE_DIR=<checkout> [-DEXTRA_INCLUDES=<file>=<header>;...] -P layering_check.cmake
# EXTRA_INCLUDES adds includes to the ones read, as if the file held them:
# for checking that the check itself catches a wrong one.
cmake_minimum_required(VERSION 3.20)

# What each layer may include, itself apart.
set(allowed_platform "")
set(allowed_text     platform)
set(allowed_console  platform)
set(allowed_files    platform)
set(allowed_palm     files platform)
set(allowed_driver   palm files text console platform)
set(allowed_main     driver console text platform)
set(layers platform text console files palm driver)

# Calls only some layers may make: reading the environment, and writing to
# standard output (directly, or through the console's messages).
set(environment_calls "getenv|_wgetenv|EnvironmentValue\\(")
set(environment_layers platform driver main)
set(output_calls "(^|[^A-Za-z_])(printf|puts|putchar)\\(|fprintf\\(std|std::c(out|err)|WriteOutputLines\\(")
set(output_layers platform console)
set(message_calls "(^|[^A-Za-z_])(Say|SayFixed|Progress)\\(")
set(message_layers console driver main)

set(sources "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  list(APPEND sources ${found})
endforeach()
list(APPEND sources main.cpp)

set(failures "")
foreach(source IN LISTS sources)
  if(source STREQUAL "main.cpp")
    set(layer main)
  else()
    string(REGEX MATCH "^[^/]+" layer "${source}")
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines)
  set(includes "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\"")
      list(APPEND includes "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(extra IN LISTS EXTRA_INCLUDES)
    if(extra MATCHES "^([^=]+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL source)
      list(APPEND includes "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  foreach(header IN LISTS includes)
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(target STREQUAL header OR target STREQUAL layer)
      continue()  # a header beside it, or of its own layer
    endif()
    if(NOT target IN_LIST allowed_${layer})
      list(APPEND failures "${source} includes ${header}: ${layer}/ may use only: ${allowed_${layer}}")
    endif()
  endforeach()
  # The platform halves stay apart.
  if(source MATCHES "^platform/unix/" AND "${includes}" MATCHES "platform/windows/")
    list(APPEND failures "${source} includes a Windows header")
  endif()
  # Comments aside, the calls each layer may make.
  set(code "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*//")
      string(APPEND code "${line}\n")
    endif()
  endforeach()
  foreach(kind environment output message)
    if(NOT layer IN_LIST ${kind}_layers AND code MATCHES "${${kind}_calls}")
      list(APPEND failures "${source} calls ${CMAKE_MATCH_0}: only ${${kind}_layers} may")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Against the map of layers:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources keep to the map of layers")
