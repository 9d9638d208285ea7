#pragma once
// Another program that takes a name in a folder the moment something new appears there: it waits
// for the folder's first new entry (the temporary file a writer makes before it puts its file in
// place) and then makes the file `name` itself, exclusively, holding `bytes`. A writer that
// looked for a free name first and then replaces whatever stands there loses that file; one that
// takes the name with the write itself finds it taken and goes on to another.
#include <filesystem>
#include <string>
#include <thread>

namespace bkl_test {

class NameTaker {
 public:
  NameTaker(const std::filesystem::path& folder, std::string name, std::string bytes);
  ~NameTaker();
  NameTaker(const NameTaker&) = delete;
  NameTaker& operator=(const NameTaker&) = delete;

  // Waits for the other program to be done (at most a few seconds after nothing appeared); true
  // when it made its file, false when the name was taken before it came.
  bool made();

 private:
  int watch_{-1};
  int stop_{-1};
  bool made_{false};
  std::thread other_{};
};

}  // namespace bkl_test
