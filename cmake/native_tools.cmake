# A cross build cannot run the programs it builds, so it runs the native
# build's: the tools that make the catalogs and tables, and the test
# programs that drive the Windows client. TARVO_NATIVE_BUILD_DIR (top
# CMakeLists.txt) names that build tree.
#
#   tarvo_native_tool(<var> <name> [REQUIRED])
#
# sets <var> to the native build's program <name>. With REQUIRED a missing
# program fails the configuration with what to build; without it the caller
# reports the absence when the program is run (a test that fails with a
# message).
function(tarvo_native_tool var name)
  cmake_parse_arguments(ARG "REQUIRED" "" "" ${ARGN})
  set(program ${TARVO_NATIVE_BUILD_DIR}/bin/${name})
  if(ARG_REQUIRED AND NOT EXISTS ${program})
    message(FATAL_ERROR
      "The cross build runs the native ${name}, and ${program} does not "
      "exist. Build the native preset first (cmake --preset native && cmake "
      "--build --preset native), or point TARVO_NATIVE_BUILD_DIR at a native "
      "build tree.")
  endif()
  set(${var} ${program} PARENT_SCOPE)
endfunction()
