// The user's language code and the console's charset name, as the opening
// request carries them and as the message catalogs are filed.
#ifndef CLI_NLS_LOCALE_H_
#define CLI_NLS_LOCALE_H_

// The language code for a Windows language identifier ("de", "zh_CN",
// "pt_BR", ...; "en" for a language not in the table). A constant text.
const char* language_code_for(unsigned language_id);

// The charset name for an ANSI code page ("Cp850" for a page not in the
// table). A constant text.
const char* charset_for(unsigned code_page);

// The language code of the user's default language. Never null.
const char* getlocale(void);

// The charset name of the system's ANSI code page. Never null.
const char* getcp(void);

#endif  // CLI_NLS_LOCALE_H_
