// The code page policy that the library's tests link instead of a program's:
// tables are "<folder>/cp<n>.uni" in a folder the test names, and code page 0
// stands for a default code page the test chooses. The shared-memory object
// of a table (Windows) is "QAFcp<n>.uni"; since a live object of that name is
// reused whatever file it was loaded from, tests give tables of different
// content different code page numbers, and test programs that may run at
// the same time in one Wine prefix keep to number ranges of their own.
#ifndef COMMON_CODEPAGE_TESTING_TEST_CODE_PAGE_POLICY_H_
#define COMMON_CODEPAGE_TESTING_TEST_CODE_PAGE_POLICY_H_

#include <stdint.h>

#include <string>

#include "common/codepage/testing/table_image.h"
#include "testing/files.h"

// The folder of the table files (copied). Empty or never set: no table is
// found.
void test_code_page_folder(const char* folder);

// The code page that 0 stands for; 0 until set.
void test_default_code_page(uint32_t code_page);

// A fresh temporary folder, made the table folder while the object lives,
// removed with its files when it goes.
class table_folder {
 public:
  table_folder();
  ~table_folder();
  table_folder(const table_folder&) = delete;
  table_folder& operator=(const table_folder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return folder_.path(); }
  // The table file of code_page in this folder.
  std::string table_path(uint32_t code_page) const;

  // Each returns 1 on success, 0 on failure; write_table fails for a
  // description that table_image cannot store.
  int write_table(uint32_t code_page, const table_description& description);
  int write_bytes(uint32_t code_page, const std::string& bytes);
  int remove_table(uint32_t code_page);

 private:
  temp_folder folder_;
};

#endif  // COMMON_CODEPAGE_TESTING_TEST_CODE_PAGE_POLICY_H_
