// CSheetValue: one cell value as the component's callers see it — empty,
// text, number or date-time (an OLE date-time, see SheetDateTime.h), or an
// error value read from a file — with the conversions a caller applies to a
// value read from a cell. An error converts to nothing: ToText, ToDouble and
// ToDateTime give false.
//
// The conversions do not depend on the process locale: numbers are written
// and read with "." as the decimal point and no grouping, dates in ISO form.
// Texts are UTF-8 in and out (see Sheet.h for bytes that are not UTF-8).
// A value is a plain copyable object; any thread may use its own copies.
#ifndef WIQ_SHEET_VALUE_H
#define WIQ_SHEET_VALUE_H

#include <string>

#include "SheetData.h"

class CSheetValue {
 public:
  CSheetValue() = default;  // empty
  CSheetValue(const std::string& text);
  CSheetValue(const char* text);
  CSheetValue(double number);
  CSheetValue(int number) : CSheetValue(static_cast<double>(number)) {}
  explicit CSheetValue(const XLS_VALUE_T& data) : m_Data(data) {}
  static CSheetValue DateTime(double oleDate);

  XLS_VALUE_KIND Kind() const { return m_Data.kind; }
  bool IsEmpty() const { return m_Data.kind == XLS_VALUE_EMPTY; }
  // The stored text (TEXT) or number (NUMBER, DATETIME); other kinds give
  // "" and 0.
  const std::string& Text() const { return m_Data.text; }
  double Number() const { return m_Data.number; }
  const XLS_VALUE_T& Data() const { return m_Data; }

  // Value to text: the text itself; a number in up to 15 significant
  // digits ("12.7", "1E+20"); a date-time as "YYYY-MM-DD", "HH:MM:SS" or
  // both; empty gives "". False only for a date-time outside the years
  // 100..9999 (out then "").
  bool ToText(std::string& out) const;
  // Value to double: a number or date-time as it is; empty gives 0; a text
  // must hold one decimal number, optionally signed and surrounded by
  // blanks ("" and "12 kg" do not convert). False leaves out at 0.
  bool ToDouble(double& out) const;
  // Value to OLE date-time: a number or date-time as it is (within the
  // years 100..9999); empty gives 0; a text must be a date or time in the
  // forms of OleDateFromText. False leaves out at 0.
  bool ToDateTime(double& out) const;

  bool operator==(const CSheetValue& o) const;
  bool operator!=(const CSheetValue& o) const { return !(*this == o); }

  // The shortest text that reads back as exactly this double, C locale
  // ("1", "59.999000549316406", "-10").
  static std::string RoundTripText(double number);

 private:
  XLS_VALUE_T m_Data;
};

#endif
