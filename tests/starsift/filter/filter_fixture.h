#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "starsift/engine/engine_environment.h"
#include "starsift/filter/starsift_filter.h"

namespace starsift::filtertest {

// A gray frame: a background with a small repeatable texture (so that a misplaced row or
// column shows), and a Gaussian star of the given peak above it.
inline std::vector<uint8_t> StarFrame(int width, int height, double x, double y, double sigma,
                                      double peak, int background = 20, int texture = 0) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double r2 = (column - x) * (column - x) + (row - y) * (row - y);
            double v = background + peak * std::exp(-r2 / (2.0 * sigma * sigma));
            if (texture > 0) {
                v += (column * 7 + row * 13) % (texture + 1);
            }
            frame[static_cast<size_t>(row) * static_cast<size_t>(width) +
                  static_cast<size_t>(column)] =
                static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
        }
    }
    return frame;
}

// A private folder under the system's temporary directory, removed with its content.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "starsift-filter-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A fixed clock, the documents and output folders inside |folder|.
inline EngineEnvironment TestEnvironment(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "documents");
    std::filesystem::create_directories(folder / "output");
    EngineEnvironment environment;
    environment.milliseconds = [] { return 1000u; };
    environment.documentsFolder = folder / "documents";
    environment.outputDirectory = folder / "output";
    environment.randomSeed = 7;
    return environment;
}

// A filter object with its files in a private folder, fed with gray frames.
class FilterFixture {
public:
    FilterFixture() : filter_(TestEnvironment(folder_.path())) {}

    HRESULT Feed(const std::vector<uint8_t>& gray, int width, int height) {
        InputFrame input;
        input.data = gray.data();
        input.size = gray.size();
        input.width = width;
        input.height = height;
        input.format = PixelFormat::Gray8;
        output_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        OutputFrame output;
        output.data = output_.data();
        output.size = output_.size();
        return filter_.ProcessFrame(input, output);
    }

    StarsiftFilter& filter() { return filter_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    TempFolder folder_;
    StarsiftFilter filter_;
    std::vector<uint8_t> output_;
};

}  // namespace starsift::filtertest
