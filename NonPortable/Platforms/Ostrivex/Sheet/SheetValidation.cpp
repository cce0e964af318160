#include "SheetValidation.h"

#include "SheetDateTime.h"
#include "SheetException.h"
#include "SheetWorksheet.h"

namespace {
// A bound as the rule keeps it: numbers (and dates, as serial numbers) in
// their shortest exact text, texts as given.
std::string BoundText(const CSheetValue& v) {
  switch (v.Kind()) {
    case XLS_VALUE_EMPTY:
      return std::string();
    case XLS_VALUE_TEXT:
      return v.Text();
    case XLS_VALUE_NUMBER:
      return CSheetValue::RoundTripText(v.Number());
    case XLS_VALUE_DATETIME: {
      double serial;
      if (!ExcelSerialFromOle(v.Number(), serial))
        throw CSheetException("a validation bound cannot be a date before 1900");
      return CSheetValue::RoundTripText(serial);
    }
    case XLS_VALUE_ERROR:
      throw CSheetException("a validation bound cannot be an error value");
  }
  return std::string();
}

bool TakesTwoBounds(int type, int op) {
  return type != 0 && type != 3 && type != 7 && (op == 1 || op == 2);
}
}  // namespace

void CSheetValidation::Add(int type, int alertStyle, int op, const CSheetValue& formula1,
                           const CSheetValue& formula2) {
  if (type < 0 || type > 7) throw CSheetException("validation type must be 0 to 7");
  if (alertStyle < 1 || alertStyle > 3)
    throw CSheetException("validation alert style must be 1 to 3");
  if (op < 1 || op > 8) throw CSheetException("validation operator must be 1 to 8");
  XLS_VALIDATION_T rule;
  const SHEET_AREA_T& a = m_Range.Area();
  rule.firstRow = static_cast<uint16_t>(a.firstRow);
  rule.lastRow = static_cast<uint16_t>(a.lastRow);
  rule.firstCol = static_cast<uint16_t>(a.firstCol);
  rule.lastCol = static_cast<uint16_t>(a.lastCol);
  rule.type = type;
  rule.alertStyle = alertStyle;
  rule.op = op;
  rule.formula1 = BoundText(formula1);
  rule.formula2 = TakesTwoBounds(type, op) ? BoundText(formula2) : std::string();
  if (type != 0 && rule.formula1.empty())
    throw CSheetException("the validation needs its first bound");
  if (TakesTwoBounds(type, op) && rule.formula2.empty())
    throw CSheetException("a between rule needs both bounds");
  m_Range.Worksheet().AddRule(rule);
}

XLS_VALIDATION_T& CSheetValidation::EditRule() {
  m_Range.Worksheet().CheckFormatChange();
  XLS_VALIDATION_T* rule = m_Range.Worksheet().FindRule(m_Range.Area());
  if (!rule) throw CSheetException("range " + m_Range.Address() + " has no validation rule");
  return *rule;
}

const XLS_VALIDATION_T& CSheetValidation::Rule() const {
  XLS_VALIDATION_T* rule = m_Range.Worksheet().FindRule(m_Range.Area());
  if (!rule) throw CSheetException("range " + m_Range.Address() + " has no validation rule");
  return *rule;
}

// Changes one field, keeping the old rule when the new one would not be
// writable.
void CSheetValidation::Store(const XLS_VALIDATION_T& changed) {
  XLS_VALIDATION_T& rule = EditRule();
  m_Range.Worksheet().CheckRule(changed);
  rule = changed;
}

void CSheetValidation::SetErrorTitle(const std::string& text) {
  XLS_VALIDATION_T r = EditRule();
  r.errorTitle = text;
  Store(r);
}

void CSheetValidation::SetErrorMessage(const std::string& text) {
  XLS_VALIDATION_T r = EditRule();
  r.errorMessage = text;
  Store(r);
}

void CSheetValidation::SetInputTitle(const std::string& text) {
  XLS_VALIDATION_T r = EditRule();
  r.inputTitle = text;
  Store(r);
}

void CSheetValidation::SetInputMessage(const std::string& text) {
  XLS_VALIDATION_T r = EditRule();
  r.inputMessage = text;
  Store(r);
}

void CSheetValidation::SetShowError(bool show) { EditRule().showError = show; }
void CSheetValidation::SetShowInput(bool show) { EditRule().showInput = show; }
void CSheetValidation::SetIgnoreBlank(bool ignore) { EditRule().ignoreBlank = ignore; }
void CSheetValidation::SetInCellDropdown(bool dropdown) { EditRule().inCellDropdown = dropdown; }
