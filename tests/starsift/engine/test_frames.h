/*
 * Builds synthetic gray frames and a ready engine for the engine tests. GaussianStarFrame and
 * UniformFrame return tightly packed 8-bit pictures of width × height bytes. EngineFixture creates
 * a per-process temporary folder with documents and output subfolders, wires an engine to a clock
 * the fixture controls, and feeds gray frames through ProcessFrame into a four-byte-per-pixel
 * output buffer. The folder is removed when the fixture is destroyed.
 */
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "starsift/engine/star_engine.h"

namespace starsift::testing {

// A gray frame with a background and a Gaussian star of the given peak above it; `noise`
// adds a repeatable uniform noise of that amplitude.
inline std::vector<uint8_t> GaussianStarFrame(int width, int height, double x, double y,
                                              double sigma, double peak, int background = 20,
                                              int noise = 0, uint32_t seed = 1) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint32_t state = seed;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double r2 = (column - x) * (column - x) + (row - y) * (row - y);
            double v = background + peak * std::exp(-r2 / (2.0 * sigma * sigma));
            if (noise > 0) {
                // A linear congruential step, so the same seed always gives the same noise. Bits
                // from 16 up are used, and the modulo maps them to offsets from -noise to noise;
                // for example, noise 3 gives one of the 7 offsets -3 to 3.
                state = state * 1664525u + 1013904223u;
                v += static_cast<int>((state >> 16) % static_cast<uint32_t>(2 * noise + 1)) - noise;
            }
            frame[static_cast<size_t>(row * width + column)] =
                static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
        }
    }
    return frame;
}

inline std::vector<uint8_t> UniformFrame(int width, int height, uint8_t value) {
    return std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height), value);
}

// An engine with a fixed clock and its files in a private temporary folder.
class EngineFixture {
public:
    // The process id in the folder name keeps fixtures of parallel test processes apart. Members
    // start in declaration order, so folder_ and now_ exist before engine_ is built from
    // MakeEnvironment.
    explicit EngineFixture(const std::string& name, int width = 640, int height = 480)
        : folder_(std::filesystem::temp_directory_path() /
                  ("starsift-test-" + name + "-" + std::to_string(::getpid()))),
          engine_(MakeEnvironment()) {
        engine_.SetFrameSize(width, height);
        output_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    }
    ~EngineFixture() {
        std::error_code error;
        // The error_code overload reports failure instead of throwing from a destructor.
        std::filesystem::remove_all(folder_, error);
    }

    HRESULT Feed(const std::vector<uint8_t>& gray) {
        InputFrame input;
        input.data = gray.data();
        input.size = gray.size();
        input.width = engine_.parameters().width;
        input.height = engine_.parameters().height;
        input.format = PixelFormat::Gray8;
        OutputFrame output;
        output.data = output_.data();
        output.size = output_.size();
        // The clock moves 100 ms before each frame, so the first frame fed sees 1100 ms.
        now_ += 100;
        return engine_.ProcessFrame(input, output);
    }

    StarEngine& engine() { return engine_; }
    const std::vector<uint8_t>& output() const { return output_; }
    const std::filesystem::path& folder() const { return folder_; }
    // Returned by reference so that tests can move the clock themselves.
    uint32_t& now() { return now_; }

private:
    EngineEnvironment MakeEnvironment() {
        std::filesystem::create_directories(folder_ / "documents");
        std::filesystem::create_directories(folder_ / "output");
        EngineEnvironment environment;
        // The lambda captures this, so the engine sees every change to now_, including changes
        // made through now().
        environment.milliseconds = [this] { return now_; };
        environment.documentsFolder = folder_ / "documents";
        environment.outputDirectory = folder_ / "output";
        environment.randomSeed = 7;
        return environment;
    }

    std::filesystem::path folder_;
    uint32_t now_ = 1000;
    StarEngine engine_;
    std::vector<uint8_t> output_;
};

}  // namespace starsift::testing
