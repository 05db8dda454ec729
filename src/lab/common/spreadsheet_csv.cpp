#include "lab/common/spreadsheet_csv.h"

#include <algorithm>
#include <cctype>

#include "lab/common/number_text.h"
#include "lab/common/trimmed.h"

namespace {

// A column name as compared: lower case, without blanks.
std::string Folded(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c == ' ' || c == '\t') continue;
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

// The names a volume column is given, folded; a bounded list rather than
// a guess, so that a column of something else is never read as volumes.
constexpr std::string_view kVolumeNames[] = {
    "volume_ml", "v",         "volume", "v(ml)",      "volume(ml)",
    "v/ml",      "volume/ml", "v[ml]",  "volume[ml]", "v_ml",
};

}  // namespace

CsvForm CsvFormOf(std::string_view columnLine, bool hadByteOrderMark) {
  CsvForm form;
  form.byteOrderMark = hadByteOrderMark;
  if (columnLine.find(';') != std::string_view::npos) {
    form.separator = ';';
  } else if (columnLine.find('\t') != std::string_view::npos) {
    form.separator = '\t';
  }
  form.quotedHeader = Trimmed(columnLine).starts_with('"');
  if (!form.quotedHeader) {
    for (std::size_t at = columnLine.find(form.separator);
         at != std::string_view::npos;
         at = columnLine.find(form.separator, at + 1)) {
      if (Trimmed(columnLine.substr(at + 1)).starts_with('"')) {
        form.quotedHeader = true;
        break;
      }
    }
  }
  return form;
}

std::vector<std::string> CsvCells(std::string_view line, const CsvForm& form) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        cells.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == form.separator) {
      cells.emplace_back();
    } else if (c == '"' && Trimmed(cells.back()).empty()) {
      // A quote opens a cell only at its start; elsewhere it is text.
      cells.back().clear();
      quoted = true;
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

std::optional<double> CsvNumber(std::string_view cell, CsvForm& form) {
  const std::string_view text = Trimmed(cell);
  const std::size_t comma = text.find(',');
  double value = 0;
  if (comma == std::string_view::npos) {
    if (!ReadNumber(text, value)) return std::nullopt;
    return value;
  }
  if (!form.TakesDecimalComma() ||
      text.find_first_of(",.", comma + 1) != std::string_view::npos ||
      text.substr(0, comma).find('.') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string pointed(text);
  pointed[comma] = '.';
  if (!ReadNumber(pointed, value)) return std::nullopt;
  form.decimalCommaSeen = true;
  return value;
}

std::string CsvFormText(const CsvForm& form) {
  std::vector<std::string> parts;
  // A byte order mark alone changes nothing in how the file is read.
  if (form.separator == ',' && !form.decimalCommaSeen && !form.quotedHeader) {
    return "";
  }
  if (form.separator == ';') parts.push_back("';' between cells");
  if (form.separator == '\t') parts.push_back("a tab between cells");
  if (form.decimalCommaSeen) parts.push_back("decimal commas");
  if (form.byteOrderMark) parts.push_back("a byte order mark");
  if (form.quotedHeader) parts.push_back("a quoted column line");
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    text += (i > 0 ? ", " : "") + parts[i];
  }
  return text;
}

std::string RecordColumnName(std::string_view written) {
  const std::string folded = Folded(written);
  if (std::find(std::begin(kVolumeNames), std::end(kVolumeNames), folded) !=
      std::end(kVolumeNames)) {
    return "volume_ml";
  }
  if (folded == "ph") return "ph";
  return std::string(Trimmed(written));
}
