// Data validation rules of a worksheet as BIFF8 records: one DVAL header and
// one DV record per rule, at the end of the sheet substream. A spreadsheet
// program that opens the file shows the input message when a cell of the
// rule's range is selected and refuses (alert style stop), warns or informs
// when a typed value breaks the rule.
//
// What a rule can hold here (XLS_VALIDATION_T, SheetData.h):
//  - types 0 (any value), 1 whole number, 2 decimal, 3 list, 4 date, 5 time,
//    6 text length; type 7 (custom formula) is not supported, since it needs
//    a formula compiler;
//  - bounds given as numbers (dates and times as their serial numbers); a
//    list as the literal list of items separated by ",", at most 255
//    characters in all; lists that refer to cells ("=$A$1:$A$9") are not
//    supported;
//  - titles of at most 32 characters, an input message of at most 255 and an
//    error message of at most 225 (the limits of the file format);
//  - one rectangular range per rule.
#ifndef WIQ_SHEET_XLS_VALIDATION_H
#define WIQ_SHEET_XLS_VALIDATION_H

#include <string>

#include "SheetData.h"

constexpr size_t XLS_MAX_VALIDATION_TITLE = 32;
constexpr size_t XLS_MAX_VALIDATION_INPUT_MESSAGE = 255;
constexpr size_t XLS_MAX_VALIDATION_ERROR_MESSAGE = 225;
constexpr size_t XLS_MAX_VALIDATION_LIST = 255;

// True when the rule can be written as it stands; else false with a sentence
// saying what is wrong (for the component's exception). Lengths count UTF-16
// units of the texts. Any thread.
bool CheckXlsValidation(const XLS_VALIDATION_T& rule, std::string& problem);

// Declared in SheetData.h: writes DVAL and the DV records of the rules, in
// their order; nothing for an empty list. Throws CSheetException for a rule
// that CheckXlsValidation refuses, before anything is written.
// void WriteSheetValidations(CBiffWriter& w, const std::vector<XLS_VALIDATION_T>& validations);

#endif
