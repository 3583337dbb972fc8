#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace starsift {

struct OccultationRow {
    uint32_t milliseconds = 0;
    float x = 0.0f;
    float y = 0.0f;
    float background = 0.0f;
    float peak = 0.0f;
    float flux = 0.0f;
    float fwhm = 0.0f;
    int stackMode = 0;
};

// A per-frame text log of the star for timing occultations. Each row is flushed so that the
// log survives a crash.
class OccultationLog {
public:
    OccultationLog() = default;
    OccultationLog(const OccultationLog&) = delete;
    OccultationLog& operator=(const OccultationLog&) = delete;
    ~OccultationLog() { Close(); }

    // Opens the next free "QV_Occult_..." file in directory and writes the header. False when
    // the file could not be created; the next frame tries again.
    bool Open(const std::string& userName, const std::string& scopeDesc,
              const std::filesystem::path& directory, std::time_t now);
    void Append(const OccultationRow& row);
    void Close();

    bool IsOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::string line_;  // reused so that a row allocates nothing
};

}  // namespace starsift
