/*
 * A LogSink that keeps each written text, in order, as one string in lines for tests to inspect.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/log_sink.h"

namespace corvale::testing {

class RecordingLog final : public LogSink {
public:
    void Write(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

}  // namespace corvale::testing
