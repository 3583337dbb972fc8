#pragma once

#include <string>

namespace starsift {

// Fixed-point text with '.' as the decimal point whatever the process locale is (hosts such
// as GUI toolkits switch the C locale to the user's).
void AppendFixed(std::string& out, double value, int precision);

}  // namespace starsift
