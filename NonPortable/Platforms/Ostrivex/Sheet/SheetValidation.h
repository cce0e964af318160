// CSheetValidation: the data validation rule of a range, which a spreadsheet
// program applies to values a user types into its cells (values written
// through the component are not tested).
//
// Add creates the rule; the other setters change the rule that Add created
// for exactly this range. Every call may throw CSheetException (a range that
// already has a rule, a missing rule, an argument out of range, a protected
// sheet). Not thread-safe, like the rest of the model.
#ifndef WIQ_SHEET_VALIDATION_H
#define WIQ_SHEET_VALIDATION_H

#include <string>

#include "SheetRange.h"

class CSheetValidation {
 public:
  // type 0..6 (any value, whole number, decimal, list, date, time, text
  // length), alertStyle 1 stop / 2 warning / 3 information, op 1..8
  // (between, not between, equal, not equal, greater, less, greater or
  // equal, less or equal). formula1/formula2: the bounds (numbers, dates,
  // times) or for a list the text "a,b,c"; an empty value leaves a bound
  // out, which only operators with one operand allow.
  void Add(int type, int alertStyle, int op, const CSheetValue& formula1,
           const CSheetValue& formula2 = CSheetValue());

  void SetErrorTitle(const std::string& text);
  void SetErrorMessage(const std::string& text);
  void SetInputTitle(const std::string& text);
  void SetInputMessage(const std::string& text);
  void SetShowError(bool show);
  void SetShowInput(bool show);
  void SetIgnoreBlank(bool ignore);
  void SetInCellDropdown(bool dropdown);

  // The rule as it will be written; throws when the range has none.
  const XLS_VALIDATION_T& Rule() const;

 private:
  friend class CSheetRange;
  explicit CSheetValidation(const CSheetRange& range) : m_Range(range) {}
  XLS_VALIDATION_T& EditRule();
  void Store(const XLS_VALIDATION_T& rule);
  CSheetRange m_Range;
};

#endif
