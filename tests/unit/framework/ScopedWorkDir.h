// A private working folder for a test, on every system: a fresh folder under the system's
// temporary folder, made the current directory for the object's life and removed after.
#pragma once

#include <filesystem>
#include <string>

namespace gui_testing {

class ScopedWorkDir {
public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  // As the system gives the current directory, without a separator at the end.
  const std::filesystem::path& Path() const { return path_; }
  // Writes bytes to a file in the folder, replacing what it held.
  void Write(const std::string& name, const std::string& bytes) const;

private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace gui_testing
