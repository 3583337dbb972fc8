#pragma once

#include <string_view>

#include "common/status_fields.h"

namespace corvale {

enum class StatusParseCode {
    kOk,
    kNotStatus,         // another datagram type, another sender or version, or no datagram at all
    kTruncated,         // a STATUS datagram that ends before its last field
    kMalformed,         // a field that is not a finite number of its kind, or text after the last
    kOversized,         // longer than kMaxDatagramLength
    kInvalidFrameSize,  // camera width or height not positive: positions cannot be scaled
};

struct StatusParseResult {
    StatusParseCode code = StatusParseCode::kNotStatus;
    StatusFields fields;  // meaningful only with kOk
};

// Reads a "STATUS" datagram. Any run of blanks (space, tab, and line ends at the end) separates
// the words and fields; all 28 fields must be present. Depends on nothing but the standard
// library, so that it can be fuzzed on its own.
StatusParseResult ParseStatus(std::string_view datagram);

}  // namespace corvale
