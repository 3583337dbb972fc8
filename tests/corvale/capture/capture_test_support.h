#pragma once

#include <gst/gst.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/platform/temp_folder.h"

namespace corvale::test {

// GStreamer for the capture tests: a registry file of the test build instead of the user's
// cache, and the engine's documents folder (hot pixel file) in a private temporary folder.
inline void InitCaptureGstreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        static TempFolder documents;
        ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
        ::setenv("GST_REGISTRY", CORVALE_CAPTURE_TEST_REGISTRY, 1);
        // The plugin is scanned in this process: a sanitizer build's plugin cannot be loaded
        // by the uninstrumented scanner helper.
        ::setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(nullptr, nullptr);
    });
}

// Polls `done` every 10 ms for at most `limitMs` of real time: a failure guard, not a timing.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline int CountEntries(const char* folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

}  // namespace corvale::test
