// SPDX-License-Identifier: MIT
// A temporary directory that removes itself, and a stay in a directory that
// ends with the scope.
#pragma once

#include <string>

namespace hctest {

// Made as "<TMPDIR or /tmp>/<prefix>-XXXXXX" (mkdtemp); removed with all it
// holds when the object goes. A failure to make it fails the current test
// and leaves path() empty.
class TempDir {
  public:
    explicit TempDir(const std::string &prefix = "hctest");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // "<path>/<name>".
    std::string Path(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Makes `dir` the working directory until the object goes, then returns to
// the one before.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string &dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

  private:
    std::string before_;
};

}  // namespace hctest
