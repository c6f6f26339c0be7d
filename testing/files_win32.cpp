// The Win32 side of the file helpers: removal that reaches paths longer
// than 260 characters, which the C++ library cannot.
#include "testing/files.h"

#include <windows.h>

#include <stdio.h>

#include <filesystem>
#include <system_error>

namespace {

// Removes a tree given with the extended-length prefix.
void remove_long_tree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_long_tree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

bool write_file(const std::string& path, const std::string& bytes, int mode) {
  (void)mode;
  const std::filesystem::path parent =
      std::filesystem::path(path).parent_path();
  if (!parent.empty() && !make_dirs(parent.string())) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

bool remove_tree(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return false;
  const std::wstring whole =
      absolute.lexically_normal().make_preferred().wstring();
  DWORD attributes = GetFileAttributesW((L"\\\\?\\" + whole).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    remove_long_tree(L"\\\\?\\" + whole);
  } else {
    SetFileAttributesW((L"\\\\?\\" + whole).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW((L"\\\\?\\" + whole).c_str());
  }
  return GetFileAttributesW((L"\\\\?\\" + whole).c_str()) ==
         INVALID_FILE_ATTRIBUTES;
}

bool copy_file(const std::string& from, const std::string& to) {
  // The ANSI call takes the names in the system code page, as fopen does.
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}
