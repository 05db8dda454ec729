#pragma once
// The locales that the companion's end-to-end cases run under: the
// machine's plain one and a French one (decimal comma), built for the tests
// so that the machine's installed locales do not matter.

#include <optional>
#include <string>
#include <utility>
#include <vector>

using EnvironmentSettings = std::vector<std::pair<std::string, std::string>>;

// "C.UTF-8" and "fr_FR.UTF-8": the parameters of a suite that runs under
// each (INSTANTIATE_TEST_SUITE_P(Locales, Suite, ValuesIn(LabTestLocales()))).
std::vector<std::string> LabTestLocales();

// The environment that puts `locale` in force for a child program (LC_ALL,
// and LOCPATH for a locale built here); none when it cannot be had, so
// that the case can be skipped with the reason.
std::optional<EnvironmentSettings> LocaleEnvironment(const std::string& locale);

// A test name's part for the locale: "C_UTF_8", "fr_FR_UTF_8".
std::string LocaleTestName(const std::string& locale);
