#pragma once
// The forms of CSV that the companion reads: its own records (',' between
// cells, '.' in numbers) and what spreadsheets save, French ones included:
// ';' or a tab between cells, decimal commas, a byte order mark, quoted
// cells. The column line decides the form, so that the rest of the file is
// read the same way throughout; a number is never read after the locale.
//
// The rules, as the README states them:
// - The column line's separator: ';' when it holds one, else a tab when it
//   holds one, else ','.
// - In a ';' or tab file a number may take a decimal comma or a point
//   ("8,73", "8.73"), one of them; in a ',' file only a point, so that
//   "20,8,73" stays three cells and is refused.
// - No grouping of thousands ("1 234,5", "1.234,5"): such a cell is no
//   number.
// - A cell may be quoted ("V (mL)"), a doubled quote standing for one; a
//   quoted cell may hold the separator.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A spreadsheet may begin its file with this byte order mark (UTF-8).
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How a file's cells are written.
struct CsvForm {
  char separator = ',';
  bool byteOrderMark = false;  // before the first line
  bool quotedHeader = false;   // a cell of the column line is quoted
  // Set while reading: some number was written with a decimal comma.
  bool decimalCommaSeen = false;

  // Whether a number may take a comma as its decimal mark.
  bool TakesDecimalComma() const { return separator != ','; }
};

// The form of a file whose column line is `columnLine` (its byte order mark
// removed, `hadByteOrderMark` telling whether it had one).
CsvForm CsvFormOf(std::string_view columnLine, bool hadByteOrderMark);

// The cells of a line in that form, quotes removed; cells not trimmed.
std::vector<std::string> CsvCells(std::string_view line, const CsvForm& form);

// A cell as a number: blanks around it allowed, a decimal comma where the
// form takes one (noted in the form); none for anything else or a number
// that is not finite.
std::optional<double> CsvNumber(std::string_view cell, CsvForm& form);

// What sets the form apart from a record's own, said for the person
// ("';' between cells, decimal commas, a byte order mark, a quoted column
// line"); empty for a record's own form, with or without a byte order
// mark.
std::string CsvFormText(const CsvForm& form);

// The name a column has in the companion's records for the name people
// write in a spreadsheet: "V", "volume", "Volume (mL)", "V (mL)", "V/mL"
// are "volume_ml", "pH" is "ph" (case and blanks do not matter); any other
// name as it is, blanks around it removed.
std::string RecordColumnName(std::string_view written);
