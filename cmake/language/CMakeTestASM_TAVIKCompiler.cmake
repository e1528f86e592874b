# Checks once per build folder that the trovix found assembles a line and writes its object,
# listing and dependency file, as the rules of CMakeASM_TAVIKInformation.cmake need.

if(NOT CMAKE_ASM_TAVIK_COMPILER_WORKS)
  message(CHECK_START "Check for working ASM_TAVIK compiler: ${CMAKE_ASM_TAVIK_COMPILER}")
  set(_trovix_dir "${CMAKE_PLATFORM_INFO_DIR}/CompilerIdASM_TAVIK")
  file(REMOVE_RECURSE "${_trovix_dir}")
  file(WRITE "${_trovix_dir}/probe.s" "probe:: nop\n")
  execute_process(COMMAND "${CMAKE_ASM_TAVIK_COMPILER}" --deps probe.d -o probe.o probe.s
    WORKING_DIRECTORY "${_trovix_dir}"
    OUTPUT_VARIABLE _trovix_output ERROR_VARIABLE _trovix_output RESULT_VARIABLE _trovix_status)
  if(_trovix_status EQUAL 0 AND EXISTS "${_trovix_dir}/probe.o" AND EXISTS "${_trovix_dir}/probe.lis"
      AND EXISTS "${_trovix_dir}/probe.d")
    message(CHECK_PASS "works")
    set(CMAKE_ASM_TAVIK_COMPILER_WORKS 1 CACHE INTERNAL "")
  else()
    message(CHECK_FAIL "broken")
    message(FATAL_ERROR "ASM_TAVIK: ${CMAKE_ASM_TAVIK_COMPILER} did not assemble a one-line "
      "source with --deps (status ${_trovix_status}):\n${_trovix_output}")
  endif()
  unset(_trovix_dir)
  unset(_trovix_output)
  unset(_trovix_status)
endif()
