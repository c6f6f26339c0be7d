// The command-line checks on words from the fuzzer: its bytes split at each
// zero byte into words, each in an allocation of exactly its length and
// terminator, the word array exactly as long as the count, so that a look at
// a word or a position that is not there stops the run under the address
// sanitizer. validateoptions, has_option, option_value, base_name and
// is_own_program_name run on them (and on the list's prefixes of up to eight
// words), and each answer is compared with the rule as the option parsing
// states it, written here on its own: the option pairs in front of the
// command ("-user" before "-pw", each value not beginning with "-", a word
// after the last value; four words examined), the option tests at the even
// positions below five, the value after the first occurrence, the part after
// the last separator with trailing separators cut, and the four own names.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/com/options.h"
#include "cli/com/validate_options.h"
#include "common/platform/platform.h"

namespace {

void require(bool condition) {
  if (!condition) abort();
}

bool dash(const std::string& word) { return !word.empty() && word[0] == '-'; }

bool accepted(const std::vector<std::string>& w) {
  const size_t n = w.size();
  const size_t examined = n < 4 ? n : 4;
  bool pw_before = false;
  for (size_t p = 0; p < examined; p += 2) {
    if (!dash(w[p])) return true;  // the command: nothing more is examined
    const bool user = w[p] == "-user";
    if (!user && w[p] != "-pw") return false;
    if (user && pw_before) return false;
    pw_before = pw_before || !user;
    // The value, and a word after it.
    if (p + 2 >= n || dash(w[p + 1])) return false;
  }
  return true;
}

bool model_has_option(const std::vector<std::string>& w,
                      const std::string& name) {
  for (size_t i : {0u, 2u, 4u}) {
    if (i < w.size() && w[i] == name) return true;
  }
  return false;
}

const std::string* model_option_value(const std::vector<std::string>& w,
                                      const std::string& name) {
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i] != name) continue;
    if (i + 1 == w.size() || dash(w[i + 1])) return nullptr;
    return &w[i + 1];
  }
  return nullptr;
}

std::string model_base_name(std::string path) {
  while (!path.empty() && path.back() == plat_path_separator) path.pop_back();
  const size_t last = path.rfind(plat_path_separator);
  return last == std::string::npos ? path : path.substr(last + 1);
}

bool own_name(const std::string& name) {
  return name == "pindel" || name == "pindel.exe" || name == "tarvo" ||
         name == "tarvo.exe";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      words.emplace_back((const char*)data + start, i - start);
      start = i + 1;
    }
  }
  // Each word and the array exactly as long as they are.
  std::vector<std::unique_ptr<char[]>> texts;
  std::unique_ptr<char*[]> array(new char*[words.size()]);
  for (size_t i = 0; i < words.size(); ++i) {
    texts.emplace_back(new char[words[i].size() + 1]);
    memcpy(texts[i].get(), words[i].c_str(), words[i].size() + 1);
    array[i] = texts[i].get();
  }

  // Every short prefix, then the whole list: the checks look at the first
  // few words only, so longer prefixes find nothing new and would make a run
  // quadratic in the number of words.
  constexpr size_t SHORT_PREFIXES = 8;
  for (size_t count = 0; count <= words.size(); ++count) {
    if (count > SHORT_PREFIXES && count < words.size()) continue;
    const std::vector<std::string> w(words.begin(),
                                     words.begin() + (ptrdiff_t)count);
    const int n = (int)count;
    require(validateoptions(array.get(), n) == accepted(w));
    for (const char* name : {"-user", "-pw", "-prompt", "-c", "-d"}) {
      require(has_option(n, array.get(), name) == model_has_option(w, name));
      const char* value = option_value(n, array.get(), name);
      const std::string* want = model_option_value(w, name);
      require((value == nullptr) == (want == nullptr));
      require(value == nullptr || *want == value);
    }
  }
  for (size_t i = 0; i < words.size(); ++i) {
    require(is_own_program_name(array[i]) == own_name(words[i]));
    // base_name cuts in place: on a copy of exactly the word's size.
    std::unique_ptr<char[]> copy(new char[words[i].size() + 1]);
    memcpy(copy.get(), words[i].c_str(), words[i].size() + 1);
    const char* base = base_name(copy.get());
    require(base >= copy.get() && base <= copy.get() + words[i].size());
    require(base == model_base_name(words[i]));
  }
  return 0;
}
