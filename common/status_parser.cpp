/*
 * Turns one STATUS datagram into a StatusFields record. ParseStatus first rejects oversized text.
 * A Words cursor then hands out blank-separated words: ReadHeader checks the five fixed header
 * words, and a FieldReader reads each field in wire order. The reader keeps the first error and
 * skips every later read, so one code describes the whole datagram, and any error resets the
 * fields to their defaults.
 */
#include "common/status_parser.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace corvale {

namespace {

// Only these four characters separate words; every other byte, control characters included,
// belongs to a word.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits the text into words separated by runs of blanks.
class Words {
public:
    explicit Words(std::string_view text) : text_(text) {}

    // Skips leading blanks, then returns the next run of non-blanks as a view into the text, so
    // the text must outlive the word. Returns false once only blanks remain, which also covers
    // empty text.
    bool Next(std::string_view& word) {
        while (position_ < text_.size() && IsBlank(text_[position_])) {
            ++position_;
        }
        if (position_ == text_.size()) {
            return false;
        }
        const std::size_t start = position_;
        while (position_ < text_.size() && !IsBlank(text_[position_])) {
            ++position_;
        }
        word = text_.substr(start, position_ - start);
        return true;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// Only fixed notation is accepted: "1e5" stops at 'e', leaves the pointer short of the end and
// fails, as does a leading '+'. Out-of-range and non-finite results are refused.
bool ReadReal(std::string_view word, double& value) {
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, value, std::chars_format::fixed);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool ReadInt(std::string_view word, int& value) {
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Any integer is accepted: 0 is false and every other value, negative ones included, is true;
// "1.0" fails.
bool ReadFlag(std::string_view word, bool& flag) {
    int value = 0;
    if (!ReadInt(word, value)) {
        return false;
    }
    flag = value != 0;
    return true;
}

// "%d.%d.%d"
bool ReadVersion(std::string_view word, VersionTriple& version) {
    int* parts[3] = {&version.major, &version.minor, &version.patch};
    const char* position = word.data();
    const char* end = word.data() + word.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (position == end || *position != '.') {
                return false;
            }
            ++position;
        }
        const auto result = std::from_chars(position, end, *parts[i]);
        if (result.ec != std::errc()) {
            return false;
        }
        position = result.ptr;
    }
    return position == end;
}

// Example: a datagram that ends after the first three header words counts as truncated. One that
// ends after two words, or whose first word differs, is not STATUS.
StatusParseCode ReadHeader(Words& words) {
    static constexpr std::string_view kHeader[] = {"DEDUDEZ", "ASTRO", "STATUS", "QV", "01"};
    std::size_t matched = 0;
    std::string_view word;
    for (const std::string_view expected : kHeader) {
        if (!words.Next(word)) {
            // Only a datagram already known to be STATUS can be truncated.
            return matched >= 3 ? StatusParseCode::kTruncated : StatusParseCode::kNotStatus;
        }
        if (word != expected) {
            return StatusParseCode::kNotStatus;
        }
        ++matched;
    }
    return StatusParseCode::kOk;
}

enum class FieldKind { kReal, kInt, kFlag, kVersion };

struct FieldReader {
    Words& words;
    StatusParseCode code = StatusParseCode::kOk;

    // The kind passed must match the target's type, otherwise the read is malformed even if the
    // word parses. A missing word means truncation and a bad word means malformation, and either
    // one stops all later reads.
    template <typename T>
    void Read(FieldKind kind, T& target) {
        if (code != StatusParseCode::kOk) {
            return;
        }
        std::string_view word;
        if (!words.Next(word)) {
            code = StatusParseCode::kTruncated;
            return;
        }
        bool ok = false;
        if constexpr (std::is_same_v<T, double>) {
            ok = kind == FieldKind::kReal && ReadReal(word, target);
        } else if constexpr (std::is_same_v<T, int>) {
            ok = kind == FieldKind::kInt && ReadInt(word, target);
        } else if constexpr (std::is_same_v<T, bool>) {
            ok = kind == FieldKind::kFlag && ReadFlag(word, target);
        } else {
            ok = kind == FieldKind::kVersion && ReadVersion(word, target);
        }
        if (!ok) {
            code = StatusParseCode::kMalformed;
        }
    }
};

}  // namespace

StatusParseResult ParseStatus(std::string_view datagram) {
    StatusParseResult result;
    if (datagram.size() > kMaxDatagramLength) {
        result.code = StatusParseCode::kOversized;
        return result;
    }
    Words words(datagram);
    result.code = ReadHeader(words);
    if (result.code != StatusParseCode::kOk) {
        return result;
    }

    StatusFields& f = result.fields;
    bool guidingAgain = false;
    FieldReader reader{words};
    reader.Read(FieldKind::kReal, f.xRight);
    reader.Read(FieldKind::kReal, f.yUp);
    reader.Read(FieldKind::kReal, f.ew);
    reader.Read(FieldKind::kReal, f.ns);
    reader.Read(FieldKind::kReal, f.ewDec);
    reader.Read(FieldKind::kReal, f.intensity);
    reader.Read(FieldKind::kReal, f.fwhm);
    reader.Read(FieldKind::kReal, f.seeing);
    reader.Read(FieldKind::kFlag, f.guiding);
    reader.Read(FieldKind::kReal, f.errorWest);
    reader.Read(FieldKind::kReal, f.errorNorth);
    reader.Read(FieldKind::kFlag, f.locked);
    reader.Read(FieldKind::kInt, f.cameraWidth);
    reader.Read(FieldKind::kInt, f.cameraHeight);
    reader.Read(FieldKind::kInt, f.calibrationState);
    reader.Read(FieldKind::kFlag, f.pierSideWest);
    reader.Read(FieldKind::kReal, f.rightAscension);
    reader.Read(FieldKind::kReal, f.declination);
    reader.Read(FieldKind::kReal, f.calFocalLength);
    reader.Read(FieldKind::kReal, f.pixSize);
    reader.Read(FieldKind::kReal, f.arcsecPerPixel);
    // Parsed and checked so that the following fields keep their positions, but the value is not
    // stored.
    reader.Read(FieldKind::kFlag, guidingAgain);
    reader.Read(FieldKind::kVersion, f.corvaleVersion);
    reader.Read(FieldKind::kVersion, f.engineVersion);

    std::string_view extra;
    // Any word after the last field makes the datagram malformed.
    if (reader.code == StatusParseCode::kOk && words.Next(extra)) {
        reader.code = StatusParseCode::kMalformed;
    }
    // Frame size is checked only once everything else has parsed, so a syntax error is reported in
    // preference to it.
    if (reader.code == StatusParseCode::kOk && (f.cameraWidth <= 0 || f.cameraHeight <= 0)) {
        reader.code = StatusParseCode::kInvalidFrameSize;
    }
    result.code = reader.code;
    if (result.code != StatusParseCode::kOk) {
        // Cleared so that callers never see fields from a rejected datagram.
        result.fields = StatusFields{};
    }
    return result;
}

}  // namespace corvale
