#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

// Strict readers for numbers in text from files and saved states: digits only, the same in every
// locale, no exponents, no "inf" or "nan".
namespace Numbers
{
inline bool isDigits(std::string_view s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// An optional sign, then up to 18 digits.
inline std::optional<std::int64_t> parseInteger(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (!isDigits(text) || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return negative ? -value : value;
}

// An optional sign, then digits with at most one '.' among or around them.
inline std::optional<double> parseDecimal(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    const auto dot = text.find('.');
    const auto whole = text.substr(0, dot);
    const auto fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if ((whole.empty() && fraction.empty()) || (!whole.empty() && !isDigits(whole)) ||
        (!fraction.empty() && !isDigits(fraction)) || whole.size() > 15)
        return std::nullopt;
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return negative ? -value : value;
}
} // namespace Numbers
