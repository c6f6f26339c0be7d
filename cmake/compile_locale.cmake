# Compiles one locale into a folder of the build and checks the result:
#   cmake -DLOCALEDEF=... -DLOCALE_DIR=... -DLOCALE=de_DE.UTF-8 -DSTAMP=...
#         -P compile_locale.cmake
# localedef's exit status is no verdict (1 on mere warnings, and -c is
# needed for charmaps such as SHIFT_JIS that are not ASCII-compatible), so
# the compiled locale itself is asked for its codeset. The stamp is written
# only when that answer is right; a locale that failed is built again by the
# next build.
string(REGEX REPLACE "\\..*" "" source "${LOCALE}")
string(REGEX REPLACE "^[^.]*\\." "" charmap "${LOCALE}")

file(MAKE_DIRECTORY "${LOCALE_DIR}")
file(REMOVE "${STAMP}")
execute_process(
  COMMAND "${LOCALEDEF}" -c -i "${source}" -f "${charmap}"
          "${LOCALE_DIR}/${LOCALE}"
  OUTPUT_VARIABLE localedef_output ERROR_VARIABLE localedef_output
  RESULT_VARIABLE localedef_status)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "LOCPATH=${LOCALE_DIR}" "LC_ALL=${LOCALE}"
          locale charmap
  OUTPUT_VARIABLE codeset OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)

if(NOT codeset STREQUAL charmap)
  string(REGEX REPLACE "\n+$" "" localedef_output "${localedef_output}")
  message(FATAL_ERROR
    "The locale ${LOCALE} did not compile: localedef exited with "
    "${localedef_status}, and the compiled locale's codeset is "
    "\"${codeset}\", not \"${charmap}\". Its sources (/usr/share/i18n) come "
    "with the Debian package locales, which scripts/setup.sh installs.\n"
    "localedef said:\n${localedef_output}")
endif()
file(TOUCH "${STAMP}")
