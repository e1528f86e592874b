# find_package(trovix): the CMake language ASM_TAVIK for the calling project, with the trovix
# installed beside this file (<prefix>/share/trovix/cmake, the program in <prefix>/bin) unless
# the project names another with CMAKE_ASM_TAVIK_COMPILER. Call it after project():
#
#   project(fw LANGUAGES C)        # or LANGUAGES NONE
#   find_package(trovix REQUIRED)  # enables ASM_TAVIK
#   add_library(fw STATIC main.s led.s)
#
# It also gives the assembler as a library, for a program that embeds it: the imported target
# trovix::trovix (<prefix>/lib/libtrovix.a, the header <trovix/trovix.hpp>).
#
#   project(tool LANGUAGES CXX)
#   find_package(trovix REQUIRED)
#   target_link_libraries(tool PRIVATE trovix::trovix)
include("${CMAKE_CURRENT_LIST_DIR}/trovixTargets.cmake")
get_filename_component(_trovix_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
if(NOT CMAKE_ASM_TAVIK_COMPILER AND EXISTS "${_trovix_prefix}/bin/trovix")
  set(CMAKE_ASM_TAVIK_COMPILER "${_trovix_prefix}/bin/trovix" CACHE FILEPATH "The trovix assembler")
endif()
unset(_trovix_prefix)
get_property(_trovix_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
if(NOT "ASM_TAVIK" IN_LIST _trovix_languages)
  enable_language(ASM_TAVIK)
endif()
unset(_trovix_languages)
set(trovix_FOUND TRUE)
