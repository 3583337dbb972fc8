/*
 * Looks up a request's parameters by name: PUT form fields must match exactly, GET query names in
 * any letter case, and when a name repeats, the first pair in params wins.
 */
#include "simulator/alpaca/alpaca_device.h"

#include <algorithm>
#include <cctype>

namespace corvale::sim {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The four-iterator std::equal is false for different lengths, so a name never matches a
    // prefix of a longer one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

const std::string* AlpacaRequest::Find(std::string_view key) const {
    for (const auto& [name, value] : params) {
        if (isPut ? name == key : EqualNoCase(name, key)) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace corvale::sim
