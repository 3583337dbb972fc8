/*
 * Turns the command-line words into a MeasureOptions value. ParseMeasureOptions walks the
 * arguments and treats a word not starting with '-' as the one input path. It looks each option
 * name up in a static table whose rows pair the name with a message text and a handler; a handler
 * parses the value with the strict whole, real or flag parsers here and stores it, or returns
 * false to reject it. After the loop CheckInputs enforces how the input options may combine, and
 * only a fully valid result reaches the caller.
 */
#include "starsift/measure/measure_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

#include "starsift/engine/engine_parameters.h"
#include "starsift/engine/mode_flags.h"
#include "starsift/engine/star_engine.h"

namespace starsift::measure {
namespace {

// Appended piece by piece: g++ 12 at -O3 reports a false overlap (-Wrestrict) inside
// operator+ on a literal and a temporary string.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

// Accepts only text that from_chars consumes completely and that lies in [low, high]. For 1 ...
// 60, "12" passes while "12px", " 12", "+12" and "61" fail. |value| is written only on success, so
// a refused value leaves the caller's default.
bool ParseWhole(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    int64_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// Parses as double so the range check runs before the narrowing to float. from_chars reads "inf"
// and "nan", but the isfinite test rejects them; trailing text or an out-of-range number leaves
// |value| untouched.
bool ParseReal(std::string_view text, double low, double high, float& value) {
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed) ||
        parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<float>(parsed);
    return true;
}

// "0x..." is hexadecimal, anything else decimal.
bool ParseFlags(std::string_view text, uint32_t& value) {
    int base = 10;
    // The prefix needs more than two characters, so "0x" alone stays decimal and fails when
    // from_chars stops at the 'x'. "0x1F" is read as hexadecimal, giving 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    // An empty value fails here. from_chars also refuses a minus sign for the unsigned result and
    // reports a value wider than 32 bits, such as 0x100000000, as out of range.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

// Splits "a<sep>b<sep>c" into exactly |count| non-empty parts.
bool SplitParts(std::string_view text, char separator, size_t count, std::string_view* parts) {
    for (size_t i = 0; i < count; ++i) {
        // Every part but the last ends at the next separator, and the last takes the rest, so
        // splitting "1x2x3" in two gives "1" and "2x3", which the callers' number parsing rejects.
        // An empty part, as in "x480" or "640x", fails. For "640x480" the first part is "640",
        // four characters are dropped, and the second part is "480".
        const size_t at = i + 1 < count ? text.find(separator) : text.size();
        if (at == std::string_view::npos || at == 0) {
            return false;
        }
        parts[i] = text.substr(0, at);
        text.remove_prefix(i + 1 < count ? at + 1 : at);
    }
    return text.empty();
}

using Handler = std::function<bool(std::string_view value, MeasureOptions& options)>;

// One row of the option table: the name, matched exactly against the text before any '='; the
// wording shown after "expected" when a value is refused; and the handler that stores the value
// into the options being built.
struct OptionRule {
    std::string_view name;
    std::string_view expectation;  // what a valid value looks like, for the error message
    Handler handler;
};

// Any name not listed falls through to wavelength, so each RealOption must be built with one of
// these five names.
std::optional<float>* FloatField(MeasureOptions& options, std::string_view name) {
    if (name == "--fnumber")
        return &options.fNumber;
    if (name == "--obstruction")
        return &options.obstruction;
    if (name == "--pixel-size")
        return &options.pixelSize;
    if (name == "--aperture")
        return &options.aperture;
    return &options.wavelength;
}

// The name is captured as a view of the literal in the table, and FloatField picks the destination
// field on each call. RealOption("--fnumber", 0.5, 1000.0) stores 8 for "8" and rejects "0.4".
Handler RealOption(std::string_view name, double low, double high) {
    return [name, low, high](std::string_view value, MeasureOptions& options) {
        float parsed = 0.0f;
        if (!ParseReal(value, low, high, parsed)) {
            return false;
        }
        *FloatField(options, name) = parsed;
        return true;
    };
}

const std::vector<OptionRule>& OptionTable() {
    // Built once on first use and kept for the program's lifetime, so FindOption can hand out
    // pointers to its rows. Each expectation text restates its handler's limits, so the two change
    // together.
    static const std::vector<OptionRule> table = {
        {"--simulate", "a frame count 1 ... 100000000",
         [](std::string_view value, MeasureOptions& options) {
             int64_t count = 0;
             if (!ParseWhole(value, 1, kMaxSimulatedFrames, count))
                 return false;
             options.simulateFrames = count;
             return true;
         }},
        {"--format", "one of GRAY8, YUY2, BGR, BGRx, I420, YV12",
         [](std::string_view value, MeasureOptions& options) {
             options.format = ParsePixelFormat(value);
             return options.format.has_value();
         }},
        {"--size", "WxH with sides 1 ... 16384",
         [](std::string_view value, MeasureOptions& options) {
             std::string_view parts[2];
             // An upper-case X anywhere becomes the separator, so "640X480" works, while
             // "640X480x2" splits at the X and its second part "480x2" is rejected.
             const char separator = value.find('X') != std::string_view::npos ? 'X' : 'x';
             int64_t width = 0;
             int64_t height = 0;
             if (!SplitParts(value, separator, 2, parts) ||
                 !ParseWhole(parts[0], 1, kMaxFrameSide, width) ||
                 !ParseWhole(parts[1], 1, kMaxFrameSide, height)) {
                 return false;
             }
             options.size = FrameSizeOption{static_cast<int>(width), static_cast<int>(height)};
             return true;
         }},
        {"--byte-order", "auto, little or big",
         [](std::string_view value, MeasureOptions& options) {
             if (value == "auto") {
                 options.byteOrder = ByteOrderChoice::Auto;
             } else if (value == "little") {
                 options.byteOrder = ByteOrderChoice::Little;
             } else if (value == "big") {
                 options.byteOrder = ByteOrderChoice::Big;
             } else {
                 return false;
             }
             return true;
         }},
        {"--stack", "a stack depth 1 ... 60",
         [](std::string_view value, MeasureOptions& options) {
             int64_t depth = 0;
             if (!ParseWhole(value, 1, kMaxStackDepth, depth))
                 return false;
             options.stack = static_cast<int>(depth);
             return true;
         }},
        {"--accept", "a fraction above 0, at most 1",
         [](std::string_view value, MeasureOptions& options) {
             float fraction = 0.0f;
             // ParseReal admits 0, which this extra test excludes, leaving values above 0 up to
             // and including 1: "1" passes, "0" and "0.0" fail.
             if (!ParseReal(value, 0.0, 1.0, fraction) || fraction <= 0.0f)
                 return false;
             options.accept = fraction;
             return true;
         }},
        {"--threshold", "a whole number of quarter standard deviations 0 ... 1000",
         [](std::string_view value, MeasureOptions& options) {
             int64_t threshold = 0;
             if (!ParseWhole(value, 0, 1000, threshold))
                 return false;
             options.threshold = static_cast<int>(threshold);
             return true;
         }},
        {"--mode-flags", "a 32-bit word, decimal or 0x-hexadecimal",
         [](std::string_view value, MeasureOptions& options) {
             uint32_t flags = 0;
             if (!ParseFlags(value, flags))
                 return false;
             options.modeFlags = flags;
             return true;
         }},
        {"--stack-mode", "one of centroid, peak, point, dynamic, fit",
         [](std::string_view value, MeasureOptions& options) {
             static constexpr std::string_view kNames[] = {"centroid", "peak", "point", "dynamic",
                                                           "fit"};
             // The matched position becomes the stored mode number, for example "centroid" 0 and
             // "dynamic" 3. The loop runs up to kFitStackMode, so kNames and that constant stay in
             // step.
             for (int mode = 0; mode <= kFitStackMode; ++mode) {
                 if (value == kNames[mode]) {
                     options.stackMode = mode;
                     return true;
                 }
             }
             return false;
         }},
        {"--lock", "X,Y,R with X, Y 0 ... 16383 and R 1 ... 16384",
         [](std::string_view value, MeasureOptions& options) {
             std::string_view parts[3];
             int64_t x = 0;
             int64_t y = 0;
             int64_t radius = 0;
             // During parsing the centre is only checked against the largest allowed frame;
             // RunMeasure checks it against the real frame size once the input is open.
             if (!SplitParts(value, ',', 3, parts) ||
                 !ParseWhole(parts[0], 0, kMaxFrameSide - 1, x) ||
                 !ParseWhole(parts[1], 0, kMaxFrameSide - 1, y) ||
                 !ParseWhole(parts[2], 1, kMaxFrameSide, radius)) {
                 return false;
             }
             options.lock =
                 LockOption{static_cast<int>(x), static_cast<int>(y), static_cast<int>(radius)};
             return true;
         }},
        {"--fnumber", "a focal ratio 0.5 ... 1000", RealOption("--fnumber", 0.5, 1000.0)},
        {"--obstruction", "a fraction 0 ... 0.95", RealOption("--obstruction", 0.0, 0.95)},
        {"--pixel-size", "micrometres 0.1 ... 100", RealOption("--pixel-size", 0.1, 100.0)},
        {"--aperture", "millimetres 1 ... 100000", RealOption("--aperture", 1.0, 100000.0)},
        {"--wavelength", "micrometres 0.1 ... 20", RealOption("--wavelength", 0.1, 20.0)},
        {"--fps", "frames per second 0.01 ... 100000",
         [](std::string_view value, MeasureOptions& options) {
             // Writes straight into framesPerSecond, which ParseReal changes only on success, so a
             // refused value keeps the default of 30.
             return ParseReal(value, 0.01, 100000.0, options.framesPerSecond);
         }},
        {"--dump-at", "a frame index 0 ... 9223372036854775807",
         [](std::string_view value, MeasureOptions& options) {
             int64_t frame = 0;
             if (!ParseWhole(value, 0, std::numeric_limits<int64_t>::max(), frame))
                 return false;
             options.dumpAt = frame;
             return true;
         }},
        {"--render-frame", "a frame index 0 ... 9223372036854775807",
         [](std::string_view value, MeasureOptions& options) {
             int64_t frame = 0;
             if (!ParseWhole(value, 0, std::numeric_limits<int64_t>::max(), frame))
                 return false;
             options.renderFrame = frame;
             return true;
         }},
        {"--out", "a PNG file name",
         [](std::string_view value, MeasureOptions& options) {
             // "--out=" with an empty name is refused. The name is copied into a string because a
             // string_view does not own its text.
             if (value.empty())
                 return false;
             options.renderPath = std::string(value);
             return true;
         }},
        {"--seed", "a whole number 0 ... 4294967295",
         [](std::string_view value, MeasureOptions& options) {
             int64_t seed = 0;
             if (!ParseWhole(value, 0, std::numeric_limits<uint32_t>::max(), seed))
                 return false;
             options.seed = static_cast<uint32_t>(seed);
             return true;
         }},
    };
    return table;
}

// Linear search over the table. Returns a pointer into the static table, or nullptr for an unknown
// name such as "--stak".
const OptionRule* FindOption(std::string_view name) {
    for (const OptionRule& rule : OptionTable()) {
        if (rule.name == name) {
            return &rule;
        }
    }
    return nullptr;
}

// Checks combinations that no single handler can see, and the first failure wins. Exactly one of
// an input file and --simulate is required. --format needs --size, --size without --format needs
// --simulate, and --byte-order is for SER files only. Example: "--simulate 10 --size 320x240"
// passes, but "--size 320x240 clip.ser" fails.
bool CheckInputs(const MeasureOptions& options, std::string& error) {
    const bool hasFile = !options.inputPath.empty();
    if (options.simulateFrames && hasFile) {
        error = "--simulate takes no input file";
        return false;
    }
    if (!options.simulateFrames && !hasFile) {
        error =
            "no input: give a SER file, a raw file with --format and --size, or --simulate N (see "
            "--help)";
        return false;
    }
    if (options.format && options.simulateFrames) {
        error = "--format applies to raw files, not to --simulate";
        return false;
    }
    if (options.format && !options.size) {
        error = "--format needs --size WxH";
        return false;
    }
    if (options.size && !options.format && !options.simulateFrames) {
        error = "--size applies to raw files (with --format) and to --simulate";
        return false;
    }
    if (options.byteOrder && (options.format || options.simulateFrames)) {
        error = "--byte-order applies to SER files only";
        return false;
    }
    // The two presence tests are compared, so either option alone fails while both or neither
    // pass.
    if (options.renderFrame.has_value() != !options.renderPath.empty()) {
        error = "--render-frame N and --out FILE.png go together";
        return false;
    }
    return true;
}

}  // namespace

// Fills a local MeasureOptions and assigns it to |options| only on success, so the caller's value
// is unchanged whenever false is returned.
bool ParseMeasureOptions(std::span<const std::string_view> args, MeasureOptions& options,
                         std::string& error) {
    MeasureOptions parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Help stops parsing at once, before later words are read or CheckInputs runs, so "--help"
        // succeeds without any input.
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            options = parsed;
            return true;
        }
        // A lone "-" counts as a file name. A second positional word is an error; it does not
        // replace the first.
        if (arg.size() < 2 || arg[0] != '-') {
            if (!parsed.inputPath.empty()) {
                error = "more than one input file (" + Quoted(parsed.inputPath) + ", " +
                        Quoted(arg) + ")";
                return false;
            }
            parsed.inputPath = std::string(arg);
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits "--stack=20" at the first '='; any later '=' stays in the value.
        if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        const OptionRule* rule = FindOption(name);
        if (rule == nullptr) {
            error = "unknown option " + std::string(name) + " (see --help)";
            return false;
        }
        // Without '=', the next argument is always taken as the value, even one starting with '-',
        // so "--out --help" names the file "--help".
        if (!value) {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value: " + std::string(rule->expectation);
                return false;
            }
            value = args[++i];
        }
        // The message names the expectation and the text received, for example: --stack: expected
        // a stack depth 1 ... 60, got "99".
        if (!rule->handler(*value, parsed)) {
            error = std::string(name) + ": expected " + std::string(rule->expectation) + ", got " +
                    Quoted(*value);
            return false;
        }
    }
    // The cross-option checks run after every argument is read, so the order of options on the
    // command line does not matter.
    if (!CheckInputs(parsed, error)) {
        return false;
    }
    options = std::move(parsed);
    return true;
}

std::string MeasureUsage() {
    return R"(Usage: starsift-measure [options] FILE.ser
       starsift-measure [options] --format FORMAT --size WxH FILE
       starsift-measure [options] --simulate N [--size WxH]

Runs the star analysis engine over recorded frames and prints one CSV row per frame
(star position, widths, intensities, noise, counters) after a header row.

Inputs:
  FILE.ser               SER video, mono 8/16-bit or RGB/BGR (turned into gray)
  --byte-order ORDER     16-bit SER samples: auto (judged from the data), little, big
  --format FORMAT        raw frames back to back: GRAY8, YUY2, BGR, BGRx, I420, YV12
  --size WxH             raw frame size; with --simulate the frame size (default 640x480)
  --simulate N           N frames of the simulated star
  --fps F                frame rate assumed when the input carries no timestamps (30)

Engine parameters:
  --stack N              stack depth 1 ... 60 (15)
  --accept F             fraction of the stack kept (0.75)
  --threshold K          detection threshold in quarter standard deviations (20)
  --mode-flags V         mode flag word, decimal or 0x-hexadecimal (0)
  --stack-mode MODE      centroid, peak, point, dynamic or fit (the word's choice; fit:
                         Gaussian fit of each frame's star, found on the box-summed image)
  --lock X,Y,R           lock on the star near X,Y within radius R
  --fnumber F            focal ratio (10)
  --obstruction F        central obstruction, fraction of the aperture (0.3)
  --pixel-size UM        pixel size in micrometres (5.6)
  --aperture MM          aperture in millimetres
  --wavelength UM        wavelength in micrometres (0.59)
  --seed N               seed of the simulation's random source (1)

Records:
  --dump-at N            write the image files of frame N (FITS, the two drawing files, then
                         "DumpImage.sem") into the current directory
  --render-frame N       with --out FILE.png: save the rendered live view of frame N
  --help                 this text

Exit status: 0 success, 1 unreadable or damaged input (the complete frames of a truncated
file are still measured), 2 bad command line.
)";
}

}  // namespace starsift::measure
