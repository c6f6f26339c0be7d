# GoogleTest: Debian's packaged library for native builds; for the Windows
# cross build the same sources (/usr/src/googletest) built with the cross
# compiler, so the very same tests run under Wine.
# TARVO_GTEST_SOURCE (top CMakeLists.txt) names the sources.
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TARVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  # The sources define GTest::gtest and GTest::gtest_main themselves.
else()
  find_package(GTest REQUIRED)
endif()
