# Release builds with GCC are optimised with the profile of a training run: a second,
# instrumented build of the same sources assembles generated sources of the benchmark's mix
# (other seeds than the benchmark's own), and the counts it leaves decide inlining and code
# layout in this build. The training needs python3 for the generator; without it, or with
# -DTROVIX_PGO=OFF, the release build goes on without a profile. Output is the same either way.
option(TROVIX_PGO "Optimise release builds with the profile of a training run (GCC)" ON)
set(TROVIX_PGO_STAGE "" CACHE STRING "internal: 'generate' in the instrumented training build")
set(TROVIX_PROFILE_DIR "" CACHE PATH "internal: where the training build leaves its profile")
mark_as_advanced(TROVIX_PGO_STAGE TROVIX_PROFILE_DIR)

# Both builds name a profile by the object's path inside its own build folder, so the
# instrumented objects and these find the same files.
set(trovix_profile_targets trovix_core trovix)

if(TROVIX_PGO_STAGE STREQUAL "generate")
  foreach(t ${trovix_profile_targets})
    target_compile_options(${t} PRIVATE -fprofile-generate -fprofile-update=single
      -fprofile-dir=${TROVIX_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR})
    target_link_options(${t} PRIVATE -fprofile-generate)
  endforeach()
  return()
endif()

if(NOT (TROVIX_PGO AND CMAKE_BUILD_TYPE STREQUAL "Release" AND
        CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT TROVIX_SANITIZE))
  return()
endif()
find_package(Python3 COMPONENTS Interpreter QUIET)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "trovix: no python3, so the release build has no training profile")
  return()
endif()

set(pgo_root ${CMAKE_BINARY_DIR}/pgo)
set(pgo_profile ${pgo_root}/profile)
set(pgo_stamp ${pgo_root}/profile.stamp)
set(pgo_generator ${PROJECT_SOURCE_DIR}/bench/gen_source.py)
cmake_host_system_information(RESULT pgo_jobs QUERY NUMBER_OF_LOGICAL_CORES)
file(GLOB trovix_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*.hpp)
# scenario  lines  seed
set(pgo_sources "main 60000 11" "farcall 20000 12" "macro 20000 13" "compiler 20000 14")
set(pgo_runs)
foreach(entry ${pgo_sources})
  separate_arguments(entry)
  list(GET entry 0 scenario)
  list(GET entry 1 lines)
  list(GET entry 2 seed)
  list(APPEND pgo_runs
    COMMAND ${Python3_EXECUTABLE} ${pgo_generator} --lines ${lines} --scenario ${scenario}
            --seed ${seed} ${pgo_root}/work/${scenario}.s ${pgo_root}/work/${scenario}_peer.s
    COMMAND ${pgo_root}/train/trovix ${scenario}.s)
endforeach()

add_custom_command(OUTPUT ${pgo_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${pgo_profile}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pgo_profile}
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${pgo_root}/train
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
          -DTROVIX_TESTS=OFF -DTROVIX_PGO=OFF -DTROVIX_PGO_STAGE=generate
          -DTROVIX_PROFILE_DIR=${pgo_profile}
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL
          ${CMAKE_COMMAND} --build ${pgo_root}/train --target trovix --parallel ${pgo_jobs}
  ${pgo_runs}
  COMMAND ${CMAKE_COMMAND} -E touch ${pgo_stamp}
  WORKING_DIRECTORY ${pgo_root}/work
  DEPENDS ${TROVIX_CORE_SOURCES} ${PROJECT_SOURCE_DIR}/src/driver/main.cpp ${trovix_headers}
          ${pgo_generator} ${PROJECT_SOURCE_DIR}/CMakeLists.txt ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Training run for the release build's profile"
  VERBATIM)
add_custom_target(trovix_profile DEPENDS ${pgo_stamp})
file(MAKE_DIRECTORY ${pgo_root}/work)

foreach(t ${trovix_profile_targets})
  add_dependencies(${t} trovix_profile)
  target_compile_options(${t} PRIVATE -fprofile-use -fprofile-dir=${pgo_profile}
    -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-partial-training -Wno-missing-profile)
  target_link_options(${t} PRIVATE -fprofile-use -fprofile-partial-training)
endforeach()
# A new profile recompiles every object that reads it.
set_source_files_properties(${TROVIX_CORE_SOURCES} ${PROJECT_SOURCE_DIR}/src/driver/main.cpp
  PROPERTIES OBJECT_DEPENDS ${pgo_stamp})
