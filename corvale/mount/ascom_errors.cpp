/*
 * Turns an ASCOM error number into a failure description. Meaning names the standard numbers.
 * DescribeAscomError prints the number in hex with that meaning, after the device's message when
 * there is one.
 */
#include "corvale/mount/ascom_errors.h"

#include "platform/c_format.h"

namespace corvale {

namespace {

const char* Meaning(int number) {
    switch (number) {
        case kAscomNotImplemented:
            return "not implemented";
        case kAscomInvalidValue:
            return "invalid value";
        case kAscomValueNotSet:
            return "value not set";
        case kAscomNotConnected:
            return "not connected";
        case kAscomInvalidWhileParked:
            return "invalid while parked";
        case kAscomInvalidWhileSlaved:
            return "invalid while slaved";
        case kAscomInvalidOperation:
            return "invalid operation";
        case kAscomActionNotImplemented:
            return "action not implemented";
        default:
            // Numbers not listed above fall here. Anything from 0x500 through 0xFFF, such as
            // 0x501, reads as a driver's own error, and everything else as unknown.
            return number >= 0x500 && number <= 0xFFF ? "driver error" : "unknown error";
    }
}

}  // namespace

std::string DescribeAscomError(int number, std::string_view message) {
    const std::string code =
        FormatC("ASCOM error 0x%X: %s", static_cast<unsigned>(number), Meaning(number));
    // An empty message leaves only the code text, e.g. "ASCOM error 0x400: not implemented".
    if (message.empty()) {
        return code;
    }
    return std::string(message) + " (" + code + ")";
}

}  // namespace corvale
