// libFuzzer target: the STATUS datagram parser must take any bytes without fault, and whatever
// it accepts must survive formatting and reading back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/status_datagrams.h"
#include "common/status_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    const corvale::StatusParseResult result = corvale::ParseStatus(datagram);
    if (result.code != corvale::StatusParseCode::kOk) {
        return 0;
    }
    const corvale::StatusFields& f = result.fields;
    if (size > corvale::kMaxDatagramLength || f.cameraWidth <= 0 || f.cameraHeight <= 0 ||
        !std::isfinite(f.xRight) || !std::isfinite(f.yUp) || !std::isfinite(f.fwhm)) {
        __builtin_trap();
    }
    const std::string again = corvale::FormatStatus(f);
    const corvale::StatusParseCode code = corvale::ParseStatus(again).code;
    const bool fits = again.size() <= corvale::kMaxDatagramLength;
    if (fits ? code != corvale::StatusParseCode::kOk
             : code != corvale::StatusParseCode::kOversized) {
        __builtin_trap();
    }
    return 0;
}
