// The character side of the environment's locale for nlsprint. A run needs
// only what LC_CTYPE gives (the codeset, and the multibyte conversions of
// the key, the cache and the output); loading every category of the locale
// costs most of a warm run, so only LC_CTYPE is loaded, and the others are
// looked at only as far as they decide LC_CTYPE.
#ifndef COMMON_CODEPAGE_NLSPRINT_LOCALE_H_
#define COMMON_CODEPAGE_NLSPRINT_LOCALE_H_

// Sets LC_CTYPE to what setlocale(LC_ALL, "") would leave in it: the
// environment's LC_CTYPE locale when every category's locale loads, else
// the LC_CTYPE in force before (setlocale(LC_ALL, "") changes nothing when
// one category fails). A category named by a variable of its own (LC_ALL
// unset or empty, LC_<CATEGORY> set to another name) is loaded to see
// whether it loads; a category that names the same locale as LC_CTYPE, or
// C or POSIX, is taken to load as LC_CTYPE does, since a locale is
// installed whole (localedef writes every category, the archive holds whole
// locales). Categories other than LC_CTYPE are left either as they were or
// set from the environment, as setlocale(LC_ALL, "") would set them.
// Returns 1 when the environment's LC_CTYPE is in force, 0 when not.
int set_ctype_from_environment(void);

#endif  // COMMON_CODEPAGE_NLSPRINT_LOCALE_H_
