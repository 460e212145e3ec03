# Prints the warning flags of the project's own code as the presets set them (the hidden preset
# "warnings" in CMakePresets.json), for the checks that compile outside CMake.
#
#   cmake -P scripts/warning-flags.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  if(name STREQUAL "warnings")
    string(JSON flags GET "${presets}" configurePresets ${i} cacheVariables PLENWICK_WARNING_FLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${flags}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "CMakePresets.json has no preset \"warnings\" with PLENWICK_WARNING_FLAGS")
