#pragma once

#include <string>

namespace corvale {

// The directory that relative file names (logs, images, a setup saved without a path) are
// relative to. The program moves it to the output directory; tests use a virtual one so the
// process's real current directory never changes under them.
class WorkingDirectory {
public:
    virtual ~WorkingDirectory() = default;

    // Makes `path` the working directory; false (and no change) when it is not a directory.
    virtual bool Change(const std::string& path) = 0;
    virtual std::string Current() const = 0;

    // `path` itself when absolute (or empty), otherwise joined to Current().
    std::string Resolve(const std::string& path) const;
};

// The process's current directory.
class ProcessWorkingDirectory final : public WorkingDirectory {
public:
    bool Change(const std::string& path) override;
    std::string Current() const override;
};

// A working directory held in memory: Change checks that the directory exists.
class VirtualWorkingDirectory final : public WorkingDirectory {
public:
    explicit VirtualWorkingDirectory(std::string initial) : current_(std::move(initial)) {}

    bool Change(const std::string& path) override;
    std::string Current() const override { return current_; }

private:
    std::string current_;
};

}  // namespace corvale
