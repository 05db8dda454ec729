#pragma once
// A refusal as the servers send it: {"error": the English text, "code": a
// word, "values": the figures and names the text holds}. Programs read the
// English text; the page shows the code's own sentence in the reader's
// language, with the values in its numbers, so that a French page never
// says "refusé : the meter is busy".

#include <string>
#include <string_view>

#include "lab/common/json_fields.h"

std::string RefusalJson(std::string_view code, std::string_view english,
                        const JsonFields& values = {});
