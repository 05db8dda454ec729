#pragma once
// Readings as text: the shortest text that reads back as the same double.
// No text ever shows "nan", "inf" or "-0".

#include <string>

// With '.' as the decimal point: "7.01", "-123", "25"; -0 is "0", and a
// value that is not finite is "" (an empty cell of a record).
std::string ShortestText(double value);

// The same digits with the decimal point of the user's locale, for text that
// people read rather than programs; a value that is not finite is "-".
std::string LocaleText(double value);

// A value worked out from readings (a mean, a spread, a drift) rounded to
// `decimals` places, the readings' own resolution, and written as a reading
// would be, with the locale's decimal point: "7.01", "0.1", "25"; never
// "-0".
std::string LocaleRoundedText(double value, int decimals);

// A line for people with the '.' of each of its numbers replaced by the
// locale's decimal point. A '.' that belongs to no number is kept: one in a
// word or a file name ("run2.5.csv", "1.5.csv", "v1.2.3"), and anything
// between single quotes, which echoes what was typed. A number that is
// zero loses its '-': "-0.0" is "0.0".
std::string WithLocalePoint(const std::string& text);

// The decimal point of the user's locale: "." or ",".
std::string LocaleDecimalPoint();

// The same with a given decimal point, for tests and for callers that know
// it.
std::string WithDecimalPoint(const std::string& text, const std::string& point);
