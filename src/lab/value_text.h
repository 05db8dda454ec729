#pragma once
// Readings as text: the shortest text that reads back as the same double.

#include <string>

// With '.' as the decimal point: "7.01", "-123", "25".
std::string ShortestText(double value);

// The same digits with the decimal point of the user's locale, for text that
// people read rather than programs.
std::string LocaleText(double value);

// Any number text with its '.' replaced by the locale's decimal point.
std::string WithLocalePoint(std::string text);
