# Real locales for tests, compiled into the build once (several seconds
# each, too slow for every test run) and found through LOCPATH.
#
#   tarvo_test_locales(<target> <folder> <locale>...)
#
# makes <target>, which compiles each locale such as de_DE.UTF-8 into
# <folder>. A locale that does not compile fails the build with the reason
# (cmake/compile_locale.cmake).
find_program(LOCALEDEF localedef REQUIRED)

function(tarvo_test_locales target folder)
  set(stamps)
  foreach(locale IN LISTS ARGN)
    set(stamp ${folder}/${locale}.stamp)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DLOCALEDEF=${LOCALEDEF}
              -DLOCALE_DIR=${folder} -DLOCALE=${locale} -DSTAMP=${stamp}
              -P ${PROJECT_SOURCE_DIR}/cmake/compile_locale.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/compile_locale.cmake
      COMMENT "Test locale ${locale}"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target} DEPENDS ${stamps})
endfunction()
