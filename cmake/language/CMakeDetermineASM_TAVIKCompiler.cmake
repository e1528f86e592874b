# Finds trovix for the language ASM_TAVIK: the cache entry CMAKE_ASM_TAVIK_COMPILER (a path, or
# a name looked up on PATH), else the environment variable ASM_TAVIK, else trovix on PATH. The
# program's --version line tells that it is trovix and which version.

if(NOT CMAKE_ASM_TAVIK_COMPILER AND NOT "$ENV{ASM_TAVIK}" STREQUAL "")
  set(CMAKE_ASM_TAVIK_COMPILER "$ENV{ASM_TAVIK}" CACHE FILEPATH "The trovix assembler" FORCE)
endif()
if(CMAKE_ASM_TAVIK_COMPILER AND NOT IS_ABSOLUTE "${CMAKE_ASM_TAVIK_COMPILER}")
  # A bare name (-DCMAKE_ASM_TAVIK_COMPILER=trovix-0.2) is looked up like the default one.
  find_program(_trovix_found NAMES "${CMAKE_ASM_TAVIK_COMPILER}")
  if(_trovix_found)
    set(CMAKE_ASM_TAVIK_COMPILER "${_trovix_found}" CACHE FILEPATH "The trovix assembler" FORCE)
  endif()
  unset(_trovix_found CACHE)
endif()
if(NOT CMAKE_ASM_TAVIK_COMPILER)
  find_program(CMAKE_ASM_TAVIK_COMPILER NAMES trovix DOC "The trovix assembler")
endif()
mark_as_advanced(CMAKE_ASM_TAVIK_COMPILER)

if(NOT CMAKE_ASM_TAVIK_COMPILER)
  message(FATAL_ERROR "ASM_TAVIK: trovix was not found on PATH. Put it there, or name it with "
    "-DCMAKE_ASM_TAVIK_COMPILER=/path/to/trovix or the environment variable ASM_TAVIK.")
elseif(NOT EXISTS "${CMAKE_ASM_TAVIK_COMPILER}")
  message(FATAL_ERROR "ASM_TAVIK: the assembler ${CMAKE_ASM_TAVIK_COMPILER} does not exist.")
endif()

set(CMAKE_ASM_TAVIK_COMPILER_ID "")
set(CMAKE_ASM_TAVIK_COMPILER_VERSION "")
execute_process(COMMAND "${CMAKE_ASM_TAVIK_COMPILER}" --version
  OUTPUT_VARIABLE _trovix_version RESULT_VARIABLE _trovix_status ERROR_QUIET)
if(_trovix_status EQUAL 0 AND _trovix_version MATCHES "^trovix ([0-9][0-9.]*)")
  set(CMAKE_ASM_TAVIK_COMPILER_ID Trovix)
  set(CMAKE_ASM_TAVIK_COMPILER_VERSION "${CMAKE_MATCH_1}")
  message(STATUS "The ASM_TAVIK compiler identification is trovix ${CMAKE_ASM_TAVIK_COMPILER_VERSION}")
else()
  message(FATAL_ERROR "ASM_TAVIK: ${CMAKE_ASM_TAVIK_COMPILER} does not answer --version as "
    "trovix does (status ${_trovix_status}, output '${_trovix_version}').")
endif()
unset(_trovix_version)
unset(_trovix_status)

# The archiver of static libraries: the one a C toolchain found, else ar on PATH.
if(NOT CMAKE_AR)
  find_program(CMAKE_AR NAMES ar DOC "The archiver of static libraries")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/CMakeASM_TAVIKCompiler.cmake.in"
  "${CMAKE_PLATFORM_INFO_DIR}/CMakeASM_TAVIKCompiler.cmake" @ONLY)
set(CMAKE_ASM_TAVIK_COMPILER_ENV_VAR "ASM_TAVIK")
