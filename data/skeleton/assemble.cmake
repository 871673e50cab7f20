# Assembles one shipped skeleton from its program's own source and the parts
# that the skeletons share: every line "@include NAME" of SOURCE is replaced
# by the file NAME beside it, as it is. The parts keep the machinery that all
# programs must agree on (the picture rules, the layout record, the file
# check, the recovery and the write protocol) in one place.
#
#   cmake -DSOURCE=data/skeleton/RMCBL-I.qvx-in -DOUTPUT=build/RMCBL-I.QVX
#         -P data/skeleton/assemble.cmake
#
# The sources are kept with LF line ends (CMake's file(READ) drops the CR of
# a CR LF anyway); the skeleton is written with CR LF, as Quellmark's shipped
# skeletons have always been. A part that is missing, or a part that itself
# holds an "@include" line, stops the build.
if(NOT SOURCE OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DSOURCE=FILE.qvx-in -DOUTPUT=FILE.QVX -P assemble.cmake")
endif()
get_filename_component(source_path "${SOURCE}" ABSOLUTE)
get_filename_component(parts_dir "${source_path}" DIRECTORY)
file(READ "${SOURCE}" text)

string(REGEX MATCHALL "(^|\n)@include [^\n]*" includes "${text}")
foreach(include IN LISTS includes)
  string(REGEX REPLACE "^\n?@include " "" name "${include}")
  set(part_file "${parts_dir}/${name}")
  if(NOT EXISTS "${part_file}")
    message(FATAL_ERROR "${SOURCE}: @include ${name}: no such part in ${parts_dir}")
  endif()
  file(READ "${part_file}" part)
  if(part MATCHES "(^|\n)@include ")
    message(FATAL_ERROR "${part_file}: a part may not include another")
  endif()
  if(NOT part MATCHES "\n$")
    message(FATAL_ERROR "${part_file}: the last line has no line end")
  endif()
  string(REPLACE "@include ${name}\n" "${part}" text "${text}")
endforeach()
if(text MATCHES "(^|\n)@include ")
  message(FATAL_ERROR "${SOURCE}: an @include line without a line end")
endif()
string(REPLACE "\n" "\r\n" text "${text}")

# Written only when it changed, so that a build without changes touches nothing.
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
