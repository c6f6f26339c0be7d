# Real locales for tests, compiled into the build once (several seconds
# each, too slow for every test run) into one folder, <build>/test_locales,
# and found through LOCPATH.
#
#   tarvo_test_locales(<target> <var>)
#
# makes <target> wait for the locales and sets <var> to their folder. A
# locale that does not compile fails the build with the reason
# (cmake/compile_locale.cmake). Included once, from the top CMakeLists.txt,
# which makes the target test_locales in the process.
#
#   tarvo_native_test_locales(<var>)
#
# sets <var> to the native build's folder of them, for the native programs
# that a cross build's tests run (cmake/native_tools.cmake).
include_guard(GLOBAL)
include(native_tools)

find_program(LOCALEDEF localedef REQUIRED)

if(CMAKE_CROSSCOMPILING)
  # Under Wine only the system code page 936 needs one: Wine takes a
  # process's code page from its Unix locale.
  set(TARVO_TEST_LOCALES zh_CN.UTF-8)
else()
  set(TARVO_TEST_LOCALES
      de_DE.UTF-8 en_US.ISO-8859-1 en_US.CP1252 zh_TW.BIG5 zh_CN.GBK
      zh_CN.GB18030 zh_CN.GB2312 ja_JP.EUC-JP ja_JP.SHIFT_JIS ko_KR.EUC-KR
      ko_KR.CP949 ru_RU.KOI8-R ja_JP.UTF-8 zh_CN.UTF-8)
endif()

set(TARVO_TEST_LOCALE_FOLDER test_locales)

block(SCOPE_FOR VARIABLES)
  set(folder ${PROJECT_BINARY_DIR}/${TARVO_TEST_LOCALE_FOLDER})
  set(stamps)
  foreach(locale IN LISTS TARVO_TEST_LOCALES)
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
  add_custom_target(test_locales DEPENDS ${stamps})
endblock()

function(tarvo_test_locales target var)
  add_dependencies(${target} test_locales)
  set(${var} ${PROJECT_BINARY_DIR}/${TARVO_TEST_LOCALE_FOLDER} PARENT_SCOPE)
endfunction()

function(tarvo_native_test_locales var)
  set(${var} ${TARVO_NATIVE_BUILD_DIR}/${TARVO_TEST_LOCALE_FOLDER}
      PARENT_SCOPE)
endfunction()
