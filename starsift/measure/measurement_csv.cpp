/*
 * Formats one engine measurement per frame as a CSV row whose column order matches
 * MeasurementCsvHeader: the frame index first, then floats with four decimals and integer
 * counters. The float helper and AppendField each write a comma before their value. The bare int64
 * Append writes none, so it serves the leading frame column and, through AppendField, the
 * counters.
 */
#include "starsift/measure/measurement_csv.h"

#include <array>
#include <charconv>

namespace starsift::measure {
namespace {

void Append(std::string& row, float value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      static_cast<double>(value), std::chars_format::fixed, 4);
    row.push_back(',');
    row.append(buffer.data(), result.ptr);
}

void Append(std::string& row, int64_t value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    row.append(buffer.data(), result.ptr);
}

void AppendField(std::string& row, int value) {
    row.push_back(',');
    Append(row, static_cast<int64_t>(value));
}

}  // namespace

std::string MeasurementCsvHeader() {
    return "frame,x,y,bkgnd,fwhm,intens,seeing,totIntens,gaussFwhm,saturated,snr,nSignalPixels,"
           "backgroundSd,frameCounter,hotPixelCount";
}

std::string MeasurementCsvRow(int64_t frame, const FrameMeasurement& m) {
    std::string row;
    // 160 bytes covers a typical row, so the appends seldom reallocate; a longer row still grows
    // the string.
    row.reserve(160);
    Append(row, frame);
    Append(row, m.x);
    Append(row, m.y);
    Append(row, m.bkgnd);
    Append(row, m.fwhm);
    Append(row, m.intens);
    Append(row, m.seeing);
    Append(row, m.totIntens);
    Append(row, m.gaussFwhm);
    AppendField(row, m.saturated);
    Append(row, m.snr);
    AppendField(row, m.nSignalPixels);
    Append(row, m.backgroundSd);
    AppendField(row, m.frameCounter);
    AppendField(row, m.hotPixelCount);
    return row;
}

}  // namespace starsift::measure
