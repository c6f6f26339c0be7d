// A command line for a test: mutable copies of the words, as argv holds
// them, for the calls that take (char** words, int count).
#ifndef TESTING_WORDS_H_
#define TESTING_WORDS_H_

#include <string>
#include <utility>
#include <vector>

class test_words {
 public:
  explicit test_words(std::vector<std::string> words)
      : storage_(std::move(words)) {
    for (std::string& word : storage_) pointers_.push_back(&word[0]);
  }
  test_words(const test_words&) = delete;
  test_words& operator=(const test_words&) = delete;

  // The words; valid while this object lives. Calls may move the pointers
  // they are given, never past count().
  char** data() { return pointers_.data(); }
  int count() const { return static_cast<int>(pointers_.size()); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

#endif  // TESTING_WORDS_H_
