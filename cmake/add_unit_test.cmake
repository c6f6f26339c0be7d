# add_unit_test(NAME name SOURCES ... LIBS ...)
#
# Builds one GoogleTest binary and registers it with CTest as one test. In the
# Windows cross build CTest runs it through CMAKE_CROSSCOMPILING_EMULATOR
# (Wine), so the same binary runs on both platforms.
function(add_unit_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  tarvo_target_flags(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest
                        GTest::gtest_main)
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --gtest_brief=1)
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 300)
endfunction()
