/*
 * Supplies the code page policy for tests: cp_table_file_path and cp_default_code_page read two
 * file-scope values that test_code_page_folder and test_default_code_page set. table_folder makes
 * its temporary folder the table folder while it lives and writes, overwrites or removes table
 * files in it.
 */
#include "common/codepage/testing/test_code_page_policy.h"

#include <stdio.h>

#include <filesystem>

#include "common/codepage/code_page_policy.h"
#include "common/platform/platform.h"

namespace {

namespace fs = std::filesystem;

// A folder path longer than 1023 bytes is cut by snprintf.
char folder_of_tables[1024];
uint32_t default_code_page;

std::string file_name(uint32_t code_page) {
  return "cp" + std::to_string(code_page) + ".uni";
}

}  // namespace

void test_code_page_folder(const char* folder) {
  snprintf(folder_of_tables, sizeof folder_of_tables, "%s", folder);
}

void test_default_code_page(uint32_t code_page) {
  default_code_page = code_page;
}

uint32_t cp_default_code_page(void) { return default_code_page; }

// Folder "/tmp/t" and code page 850 give "/tmp/t/cp850.uni" and "QAFcp850.uni"; 1 only when
// neither output was cut to fit its cap.
int cp_table_file_path(uint32_t code_page, char* path, size_t cap,
                       char* object_name, size_t name_cap) {
  if (folder_of_tables[0] == 0) return 0;
  const std::string name = file_name(code_page);
  const int path_length = snprintf(path, cap, "%s%c%s", folder_of_tables,
                                   plat_path_separator, name.c_str());
  const int name_length =
      snprintf(object_name, name_cap, "QAF%s", name.c_str());
  return path_length >= 0 && static_cast<size_t>(path_length) < cap &&
         name_length >= 0 && static_cast<size_t>(name_length) < name_cap;
}

// folder_ exists before this body runs; if it could not be made, path() is empty and no table is
// found.
table_folder::table_folder() { test_code_page_folder(path().c_str()); }

// Cleared so that later tests find no tables in a removed folder.
table_folder::~table_folder() { test_code_page_folder(""); }

std::string table_folder::table_path(uint32_t code_page) const {
  return folder_.file(file_name(code_page));
}

// An empty image means table_image refused the description; nothing is written then.
int table_folder::write_table(uint32_t code_page,
                              const table_description& description) {
  const std::string image = table_image(description);
  if (image.empty()) return 0;
  return write_bytes(code_page, image);
}

int table_folder::write_bytes(uint32_t code_page, const std::string& bytes) {
  if (!folder_.ok()) return 0;
  return write_table_file(table_path(code_page), bytes);
}

int table_folder::remove_table(uint32_t code_page) {
  std::error_code ec;
  // fs::remove gives false for a missing file, so removing an absent table returns 0.
  return fs::remove(table_path(code_page), ec) && !ec ? 1 : 0;
}
