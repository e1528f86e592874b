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

if(NOT CMAKE_ASM_TAVIK_COMPILE_OBJECT)
  set(CMAKE_ASM_TAVIK_COMPILE_OBJECT
    "<CMAKE_ASM_TAVIK_COMPILER> --message-format=gnu <DEFINES> <INCLUDES> <FLAGS> -o <OBJECT> <SOURCE>")
endif()

# Linking and archiving belong to the toolchain's linker, not to trovix: an OBJECT library
# needs neither; for executables and libraries a toolchain file sets
# CMAKE_ASM_TAVIK_LINK_EXECUTABLE and CMAKE_ASM_TAVIK_CREATE_STATIC_LIBRARY.

set(CMAKE_ASM_TAVIK_INFORMATION_LOADED 1)
