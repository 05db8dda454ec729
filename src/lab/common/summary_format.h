#pragma once
// How a command that ends with a summary writes it.

enum class SummaryFormat { Text, Json };
