/*
 * Runs the measurement program. MeasureMain parses the options. RunMeasure then opens a simulated,
 * raw or SER frame source, configures a StarEngine and feeds it the frames in order, writing one
 * CSV row per frame to |out| and notes, errors and a closing summary to |err|. The engine's clock
 * is a local counter, set from each frame's timestamp or from the frame rate before that frame is
 * processed. Image dumps and the live-view PNG are triggered at the requested frame indices inside
 * the same loop.
 */
#include "starsift/measure/measure_tool.h"

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "starsift/engine/mode_flags.h"
#include "starsift/engine/star_engine.h"
#include "starsift/imagefiles/fits_writer.h"
#include "starsift/imagefiles/frame_png.h"
#include "starsift/measure/frame_source.h"
#include "starsift/measure/measurement_csv.h"
#include "starsift/measure/raw_frame_source.h"
#include "starsift/measure/ser_frame_source.h"
#include "starsift/measure/simulated_frame_source.h"

namespace starsift::measure {
namespace {

constexpr std::string_view kProgram = "starsift-measure: ";

// Fixed(12.34567, 3) gives "12.346"; unlike std::to_string, it honours the number of decimals.
std::string Fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// Prints the code's bits as unsigned lower-case hexadecimal without leading zeros, so a code of -1
// appears as 0xffffffff.
std::string HexCode(HRESULT code) {
    std::array<char, 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      static_cast<uint32_t>(code), 16);
    return "0x" + std::string(buffer.data(), result.ptr);
}

// Checks the inputs in a fixed order: --simulate first, then a raw file with --format, otherwise a
// SER file. CheckInputs guarantees --size whenever --format is set, so the size is read without a
// check. The raw and SER openers report their failures through |error|.
std::unique_ptr<FrameSource> OpenSource(const MeasureOptions& options, std::string& error) {
    if (options.simulateFrames) {
        const FrameSizeOption size =
            options.size.value_or(FrameSizeOption{kDefaultSimulatedWidth, kDefaultSimulatedHeight});
        return MakeBlankSource(size.width, size.height, *options.simulateFrames);
    }
    if (options.format) {
        return OpenRawSource(options.inputPath, *options.format, options.size->width,
                             options.size->height, error);
    }
    return OpenSerSource(options.inputPath, options.byteOrder.value_or(ByteOrderChoice::Auto),
                         error);
}

void ApplyParameters(const MeasureOptions& options, EngineParameters& parameters) {
    if (options.stack)
        parameters.nFrames = *options.stack;
    if (options.accept)
        parameters.acceptFraction = *options.accept;
    // Threshold and frame rate always overwrite the engine's values because MeasureOptions holds
    // defaults for them; the optional fields change the engine only when given.
    parameters.starThresh = options.threshold;
    parameters.frameRate = options.framesPerSecond;
    // A dump request is a one-shot command of the interactive program, not a stored mode.
    uint32_t flags = options.modeFlags.value_or(0) & ~ModeFlags::DumpImage;
    // Applied after the flag word, so --stack-mode replaces the stacking choice the word carried;
    // Simulate and LockStar are then added on top.
    if (options.stackMode)
        flags = WithStackingChoice(flags, *options.stackMode);
    if (options.simulateFrames)
        flags |= ModeFlags::Simulate;
    if (options.lock)
        flags |= ModeFlags::LockStar;
    parameters.modeFlags = flags;
    if (options.lock)
        parameters.lockRadius = options.lock->radius;
    if (options.fNumber)
        parameters.fNumber = *options.fNumber;
    if (options.obstruction)
        parameters.obstruction = *options.obstruction;
    if (options.pixelSize)
        parameters.pixelSize = *options.pixelSize;
    if (options.aperture)
        parameters.aperture = *options.aperture;
    if (options.wavelength)
        parameters.wavelength = *options.wavelength;
}

// Means over the frames that published a star, for the closing line.
struct RunSummary {
    int64_t frames = 0;
    int64_t withStar = 0;
    double sumX = 0.0;
    double sumY = 0.0;
    double sumFwhm = 0.0;

    void Add(const FrameMeasurement& m) {
        ++frames;
        // A negative x or y means no star: such frames count toward |frames| but not toward the
        // means. Rows with x 10, x 12 and x -1 give 3 frames, a star in 2, and a mean x of 11.000.
        if (m.x >= 0.0f && m.y >= 0.0f) {
            ++withStar;
            sumX += m.x;
            sumY += m.y;
            sumFwhm += m.fwhm;
        }
    }

    std::string Text() const {
        std::string text = std::string(kProgram) + std::to_string(frames) + " frames";
        if (withStar == 0) {
            return text + ", no star found";
        }
        const double n = static_cast<double>(withStar);
        return text + ", star in " + std::to_string(withStar) + ": mean x " + Fixed(sumX / n, 3) +
               " y " + Fixed(sumY / n, 3) + ", mean FWHM " + Fixed(sumFwhm / n, 3) + " px";
    }
};

uint32_t FrameTimeMs(const FrameSource& source, int64_t index, float framesPerSecond) {
    const std::vector<int64_t>& stamps = source.timestampsMs();
    // Recorded timestamps come first. Past their end, or when there are none, the time comes from
    // the index and the frame rate, so frame 45 at 30 fps is llround(1500.0) = 1500 ms.
    if (static_cast<size_t>(index) < stamps.size()) {
        return static_cast<uint32_t>(stamps[static_cast<size_t>(index)]);
    }
    return static_cast<uint32_t>(
        std::llround(static_cast<double>(index) * 1000.0 / static_cast<double>(framesPerSecond)));
}

// Names the files of a dump on the error stream; false when one of them could not be written.
bool ReportDump(const ImageDumpResult& result, std::ostream& err) {
    // The references bind to the paths held in |result|. Every file is reported, even after one
    // has failed.
    const struct {
        const std::filesystem::path& path;
        bool written;
    } files[] = {{result.fits, result.fitsWritten},
                 {result.liveView, result.liveViewWritten},
                 {result.starPanel, result.starPanelWritten},
                 {result.semaphore, result.semaphoreWritten}};
    bool complete = true;
    for (const auto& file : files) {
        err << kProgram << (file.written ? "wrote " : "could not write ") << file.path.string()
            << '\n';
        complete = complete && file.written;
    }
    return complete;
}

}  // namespace

int RunMeasure(const MeasureOptions& options, EngineEnvironment environment, std::ostream& out,
               std::ostream& err) {
    std::string error;
    std::unique_ptr<FrameSource> source = OpenSource(options, error);
    if (!source) {
        err << kProgram << error << '\n';
        return kExitBadInput;
    }
    for (const std::string& note : source->notes()) {
        err << kProgram << options.inputPath << ": " << note << '\n';
    }
    const int width = source->width();
    const int height = source->height();
    // Parsing could only check the lock centre against the largest allowed frame; here it meets
    // the real size, and a centre outside the frame is a usage error (exit 2).
    if (options.lock && (options.lock->x >= width || options.lock->y >= height)) {
        err << kProgram << "--lock " << options.lock->x << ',' << options.lock->y
            << " lies outside the " << width << 'x' << height << " frame\n";
        return kExitBadUsage;
    }

    uint32_t clockMs = 0;
    // The environment's clock becomes a lambda that reads clockMs by reference. clockMs is
    // declared before the engine, so it outlives it, and the loop updates it before each
    // ProcessFrame.
    environment.milliseconds = [&clockMs] { return clockMs; };
    environment.randomSeed = options.seed;
    StarEngine engine(std::move(environment));
    if (!engine.SetInputFormat(source->format())) {
        err << kProgram << "the engine refuses the " << PixelFormatName(source->format())
            << " format\n";
        return kExitBadInput;
    }
    if (const HRESULT hr = engine.SetFrameSize(width, height); !Succeeded(hr)) {
        err << kProgram << "the engine cannot take " << width << 'x' << height << " frames ("
            << HexCode(hr) << ")\n";
        return kExitBadInput;
    }
    ApplyParameters(options, engine.parameters());
    // Runs after ApplyParameters, so whatever it reads from the parameters already holds the
    // command-line values.
    engine.RecomputeDiffractionProfile();
    engine.imageDump().SetFitsWriter(WriteFitsImage);
    if (options.lock) {
        engine.SetLockPosition(options.lock->x, options.lock->y);
    }

    std::vector<uint8_t> frame;
    // Four bytes per pixel for the BGRx rendered view, so 640x480 gives 1228800 bytes; the PNG
    // writer reads this same buffer.
    std::vector<uint8_t> output(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    RunSummary summary;
    out << MeasurementCsvHeader() << '\n';
    for (int64_t index = 0;; ++index) {
        const ReadStatus status = source->Read(frame, error);
        if (status == ReadStatus::End) {
            break;
        }
        // Any status other than End or Frame is a read failure. The rows already written are
        // flushed before the message, the frames measured so far are still summarised, and the
        // exit status is 1.
        if (status != ReadStatus::Frame) {
            out.flush();
            err << kProgram << (options.inputPath.empty() ? "input" : options.inputPath) << ": "
                << error << "; measured the " << index << " complete frames before it\n";
            err << summary.Text() << '\n';
            return kExitBadInput;
        }
        clockMs = FrameTimeMs(*source, index, options.framesPerSecond);
        InputFrame input;
        input.data = frame.data();
        input.size = frame.size();
        input.width = width;
        input.height = height;
        input.stride = source->stride();
        input.format = source->format();
        OutputFrame target;
        target.data = output.data();
        target.size = output.size();
        // An empty optional never equals an index, so no dump is requested without --dump-at.
        if (options.dumpAt == index) {
            engine.parameters().dumpRequest = true;
        }
        if (const HRESULT hr = engine.ProcessFrame(input, target); !Succeeded(hr)) {
            out.flush();
            err << kProgram << "the engine failed on frame " << index << " (" << HexCode(hr)
                << ")\n";
            return kExitBadInput;
        }
        // Checked after ProcessFrame, which produced the dump. If any dump file could not be
        // written, the run stops with exit 1.
        if (options.dumpAt == index && !ReportDump(engine.imageDump().lastResult(), err)) {
            return kExitBadInput;
        }
        if (options.renderFrame == index && !WriteBgrxFramePng(output.data(), output.size(), width,
                                                               height, 0, options.renderPath)) {
            err << kProgram << "cannot write " << options.renderPath << '\n';
            return kExitBadInput;
        }
        const FrameMeasurement& measurement = engine.measurement();
        out << MeasurementCsvRow(index, measurement) << '\n';
        summary.Add(measurement);
    }
    out.flush();
    err << summary.Text() << '\n';
    // Requests beyond the input's end are detected only here: --dump-at 500 on a 300-frame input
    // gives a full CSV and summary, then exit 1.
    for (const auto& [wanted, what] : {std::pair{options.dumpAt, "--dump-at"},
                                       std::pair{options.renderFrame, "--render-frame"}}) {
        if (wanted && *wanted >= summary.frames) {
            err << kProgram << what << ' ' << *wanted << ": the input has only " << summary.frames
                << " frames\n";
            return kExitBadInput;
        }
    }
    return kExitSuccess;
}

int MeasureMain(std::span<const std::string_view> args, EngineEnvironment environment,
                std::ostream& out, std::ostream& err) {
    MeasureOptions options;
    std::string error;
    // A parse error exits with 2 before any input is opened, and help is likewise printed without
    // opening a file.
    if (!ParseMeasureOptions(args, options, error)) {
        err << kProgram << error << '\n';
        return kExitBadUsage;
    }
    if (options.help) {
        out << MeasureUsage();
        return kExitSuccess;
    }
    return RunMeasure(options, std::move(environment), out, err);
}

}  // namespace starsift::measure
