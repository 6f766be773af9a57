#include "ScopedWorkDir.h"

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

namespace gui_testing {

namespace {

// A name no other test process is likely to choose: 64 random bits in hexadecimal.
std::string FreshName() {
  static std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char digits[] = "0123456789abcdef";
  std::string name = "vesperon-test-";
  for (std::uint64_t bits = random(), i = 0; i < 16; ++i, bits >>= 4) name += digits[bits & 15];
  return name;
}

}  // namespace

ScopedWorkDir::ScopedWorkDir() : previous_(std::filesystem::current_path()) {
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  // create_directory is false when the folder is there already: another name is tried.
  std::filesystem::path folder;
  for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt)
    if (std::filesystem::path candidate = temporary / FreshName();
        std::filesystem::create_directory(candidate))
      folder = candidate;
  if (folder.empty()) throw std::runtime_error("no fresh temporary folder");
  std::filesystem::current_path(folder);
  path_ = std::filesystem::current_path();
}

ScopedWorkDir::~ScopedWorkDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScopedWorkDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace gui_testing
