// CSheetException: how the spreadsheet component reports a failed call.
//
// The component stands in for a spreadsheet program driven through
// automation, where every failed property write or method call surfaces as
// an exception in the caller. Its callers catch this one type (or
// std::exception) and turn it into a result code; the text says what failed
// and is meant for a log, not for a user dialog.
#ifndef WIQ_SHEET_EXCEPTION_H
#define WIQ_SHEET_EXCEPTION_H

#include <stdexcept>
#include <string>

class CSheetException : public std::runtime_error {
 public:
  explicit CSheetException(const std::string& what) : std::runtime_error(what) {}
};

#endif
