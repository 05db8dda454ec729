#include "lab/serve/refusal.h"

std::string RefusalJson(std::string_view code, std::string_view english,
                        const JsonFields& values) {
  JsonFields object;
  AddText(object, "error", english);
  AddText(object, "code", code);
  AddObject(object, "values", values);
  return ObjectText(object);
}
