# How CMake runs trovix for the language ASM_TAVIK. One rule assembles one source:
#
#   trovix --message-format=gnu --define=<definition>... -I<dir>... <flags> --deps <object>.d
#          -o <object> <source>
#
# No -c: trovix's -c makes names match without regard to case, which a project asks for itself
# (target_compile_options(fw PRIVATE -c)). The listing is the object name with .lis, beside the
# object. Compile definitions are taken as a C compiler takes them (trovix's --define): a bare
# NAME is the constant 1, NAME=VALUE with a number the constant VALUE (as --defsym), any other
# value a text define (-DNAME:VALUE: a name, an include file's name). The command is trovix's
# own, so compile_commands.json shows what an editor or a language server can run. Messages
# come in the gnu form, which editors and IDEs read.

set(CMAKE_ASM_TAVIK_OUTPUT_EXTENSION .o)
set(CMAKE_INCLUDE_FLAG_ASM_TAVIK "-I")
set(CMAKE_ASM_TAVIK_DEFINE_FLAG "--define=")

# Include files: trovix writes the rule of the object's prerequisites, which both the Ninja
# generator (as its depfile) and the Makefile generators read.
set(CMAKE_DEPFILE_FLAGS_ASM_TAVIK "--deps <DEP_FILE>")
set(CMAKE_NINJA_DEPTYPE_ASM_TAVIK gcc)
if((NOT DEFINED CMAKE_DEPENDS_USE_COMPILER OR CMAKE_DEPENDS_USE_COMPILER)
    AND CMAKE_GENERATOR MATCHES "Makefiles|WMake")
  set(CMAKE_ASM_TAVIK_DEPFILE_FORMAT gcc)
  set(CMAKE_ASM_TAVIK_DEPENDS_USE_COMPILER TRUE)
endif()

if(CMAKE_USER_MAKE_RULES_OVERRIDE)
  include(${CMAKE_USER_MAKE_RULES_OVERRIDE} RESULT_VARIABLE _override)
  set(CMAKE_USER_MAKE_RULES_OVERRIDE "${_override}")
endif()
if(CMAKE_USER_MAKE_RULES_OVERRIDE_ASM_TAVIK)
  include(${CMAKE_USER_MAKE_RULES_OVERRIDE_ASM_TAVIK} RESULT_VARIABLE _override)
  set(CMAKE_USER_MAKE_RULES_OVERRIDE_ASM_TAVIK "${_override}")
endif()

# Flags: ASM_TAVIKFLAGS from the environment, then per configuration; the debug
# configurations add trovix's implicit debug records (-g).
set(CMAKE_ASM_TAVIK_FLAGS_INIT "$ENV{ASM_TAVIKFLAGS} ${CMAKE_ASM_TAVIK_FLAGS_INIT}")
set(CMAKE_ASM_TAVIK_FLAGS_DEBUG_INIT "-g")
set(CMAKE_ASM_TAVIK_FLAGS_RELWITHDEBINFO_INIT "-g")
cmake_initialize_per_config_variable(CMAKE_ASM_TAVIK_FLAGS "Flags used by trovix")

# Objects that do not depend on where the project was built: the -g records then name the
# files below the source and the build folder relative to them (off by default; the longest
# folder that begins a path wins, so a build folder inside the source folder counts first).
option(CMAKE_ASM_TAVIK_DEBUG_PREFIX_MAP
       "Write the paths of the -g records relative to the source and build folders" OFF)
if(CMAKE_ASM_TAVIK_DEBUG_PREFIX_MAP)
  string(APPEND CMAKE_ASM_TAVIK_FLAGS
         " \"--debug-prefix-map=${CMAKE_SOURCE_DIR}/=\" \"--debug-prefix-map=${CMAKE_BINARY_DIR}/=\"")
endif()

if(NOT CMAKE_ASM_TAVIK_COMPILE_OBJECT)
  set(CMAKE_ASM_TAVIK_COMPILE_OBJECT
    "<CMAKE_ASM_TAVIK_COMPILER> --message-format=gnu <DEFINES> <INCLUDES> <FLAGS> -o <OBJECT> <SOURCE>")
endif()

# Static libraries: the objects archived with the archiver CMake found (ar), under every
# generator (the Makefile ones take the create rule, Ninja the three steps).
if(NOT CMAKE_ASM_TAVIK_CREATE_STATIC_LIBRARY)
  set(CMAKE_ASM_TAVIK_CREATE_STATIC_LIBRARY "<CMAKE_AR> qc <TARGET> <LINK_FLAGS> <OBJECTS>")
endif()
if(NOT CMAKE_ASM_TAVIK_ARCHIVE_CREATE)
  set(CMAKE_ASM_TAVIK_ARCHIVE_CREATE "<CMAKE_AR> qc <TARGET> <LINK_FLAGS> <OBJECTS>")
endif()
if(NOT CMAKE_ASM_TAVIK_ARCHIVE_APPEND)
  set(CMAKE_ASM_TAVIK_ARCHIVE_APPEND "<CMAKE_AR> q <TARGET> <LINK_FLAGS> <OBJECTS>")
endif()
if(NOT DEFINED CMAKE_ASM_TAVIK_ARCHIVE_FINISH)
  set(CMAKE_ASM_TAVIK_ARCHIVE_FINISH "")
endif()

# Executables and shared libraries are the toolchain linker's: the one the cache variable
# CMAKE_ASM_TAVIK_LINKER names, run as LINKER <flags> -o <target> <objects> <libraries>, with
# CMAKE_ASM_TAVIK_LINK_FLAGS and the target's link options. Without one, a project that has
# such a target of this language fails to configure, naming the variable (the check runs when
# the top folder has been read); a rule that fails with the same words stands behind it for a
# target the check cannot see.
set(CMAKE_ASM_TAVIK_LINKER "${CMAKE_ASM_TAVIK_LINKER}" CACHE FILEPATH
    "The linker of ASM_TAVIK executables and shared libraries (run as LINKER <flags> -o <target> <objects>)")
set(CMAKE_ASM_TAVIK_LINK_FLAGS "${CMAKE_ASM_TAVIK_LINK_FLAGS}" CACHE STRING
    "Flags of the ASM_TAVIK linker")
set(_trovix_no_linker "ASM_TAVIK: no linker for executables and shared libraries: set the cache variable CMAKE_ASM_TAVIK_LINKER (run as LINKER <flags> -o <target> <objects>)")
if(CMAKE_ASM_TAVIK_LINKER)
  set(_trovix_link "\"${CMAKE_ASM_TAVIK_LINKER}\" <FLAGS> <CMAKE_ASM_TAVIK_LINK_FLAGS> <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
else()
  set(_trovix_link "<CMAKE_COMMAND> -E echo \"${_trovix_no_linker}\"" "<CMAKE_COMMAND> -E false")
endif()
if(NOT CMAKE_ASM_TAVIK_LINK_EXECUTABLE)
  set(CMAKE_ASM_TAVIK_LINK_EXECUTABLE ${_trovix_link})
endif()
if(NOT CMAKE_ASM_TAVIK_CREATE_SHARED_LIBRARY)
  set(CMAKE_ASM_TAVIK_CREATE_SHARED_LIBRARY ${_trovix_link})
endif()
if(NOT CMAKE_ASM_TAVIK_CREATE_SHARED_MODULE)
  set(CMAKE_ASM_TAVIK_CREATE_SHARED_MODULE ${_trovix_link})
endif()
unset(_trovix_link)

# The targets that would link through it: executables and shared libraries whose sources are all
# assembly (a target with C sources links as C does).
function(_trovix_check_linker directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(language ${target} LINKER_LANGUAGE)
    get_target_property(sources ${target} SOURCES)
    set(assembly FALSE)
    set(other FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(s|asm)$")
        set(assembly TRUE)
      elseif(NOT source MATCHES "^\\$<")
        set(other TRUE)
      endif()
    endforeach()
    if(language STREQUAL "ASM_TAVIK" OR (NOT language AND assembly AND NOT other))
      message(FATAL_ERROR "${_trovix_no_linker}; the target ${target} needs one.")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _trovix_check_linker("${subdirectory}")
  endforeach()
endfunction()
if(NOT CMAKE_ASM_TAVIK_LINKER AND NOT _trovix_linker_check_deferred)
  set(_trovix_linker_check_deferred TRUE)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _trovix_check_linker "${CMAKE_SOURCE_DIR}")
endif()

set(CMAKE_ASM_TAVIK_INFORMATION_LOADED 1)
