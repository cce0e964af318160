#include "SheetValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SheetDateTime.h"

CSheetValue::CSheetValue(const std::string& text) {
  m_Data.kind = XLS_VALUE_TEXT;
  m_Data.text = text;
}

CSheetValue::CSheetValue(const char* text) : CSheetValue(std::string(text ? text : "")) {}

CSheetValue::CSheetValue(double number) {
  m_Data.kind = XLS_VALUE_NUMBER;
  m_Data.number = number;
}

CSheetValue CSheetValue::DateTime(double oleDate) {
  CSheetValue v;
  v.m_Data.kind = XLS_VALUE_DATETIME;
  v.m_Data.number = oleDate;
  return v;
}

namespace {
// Number to text in the manner of the platform's value-to-text conversion:
// 15 significant digits, no trailing zeros, exponent form for very large or
// small magnitudes.
std::string NumberText(double v) {
  if (v == 0.0) return "0";  // also for -0
  // to_chars never looks at the locale; "general" with 15 digits is %.15g.
  char buf[40];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

bool CSheetValue::ToText(std::string& out) const {
  out.clear();
  switch (m_Data.kind) {
    case XLS_VALUE_EMPTY:
      return true;
    case XLS_VALUE_TEXT:
      out = m_Data.text;
      return true;
    case XLS_VALUE_NUMBER:
      if (!std::isfinite(m_Data.number)) return false;
      out = NumberText(m_Data.number);
      return true;
    case XLS_VALUE_DATETIME:
      out = OleDateToText(m_Data.number);
      return !out.empty();
    case XLS_VALUE_ERROR:
      return false;
  }
  return false;
}

bool CSheetValue::ToDouble(double& out) const {
  out = 0.0;
  switch (m_Data.kind) {
    case XLS_VALUE_EMPTY:
      return true;
    case XLS_VALUE_NUMBER:
    case XLS_VALUE_DATETIME:
      if (!std::isfinite(m_Data.number)) return false;
      out = m_Data.number;
      return true;
    case XLS_VALUE_TEXT: {
      const char* b = m_Data.text.data();
      const char* e = b + m_Data.text.size();
      while (b < e && IsBlank(*b)) ++b;
      while (e > b && IsBlank(e[-1])) --e;
      bool negative = false;
      if (b < e && (*b == '+' || *b == '-')) {
        negative = *b == '-';
        ++b;
      }
      if (b == e || !((*b >= '0' && *b <= '9') || *b == '.')) return false;
      double v = 0.0;
      const std::from_chars_result r = std::from_chars(b, e, v, std::chars_format::general);
      if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
      out = negative ? -v : v;
      return true;
    }
    case XLS_VALUE_ERROR:
      return false;
  }
  return false;
}

bool CSheetValue::ToDateTime(double& out) const {
  out = 0.0;
  SHEET_DATE_TIME_T parts;
  switch (m_Data.kind) {
    case XLS_VALUE_EMPTY:
      return true;
    case XLS_VALUE_NUMBER:
    case XLS_VALUE_DATETIME:
      if (!OleDateToParts(m_Data.number, parts)) return false;
      out = m_Data.number;
      return true;
    case XLS_VALUE_TEXT: {
      double v = 0.0;
      if (!OleDateFromText(m_Data.text, v)) return false;
      out = v;
      return true;
    }
    case XLS_VALUE_ERROR:
      return false;
  }
  return false;
}

bool CSheetValue::operator==(const CSheetValue& o) const {
  if (m_Data.kind != o.m_Data.kind) return false;
  switch (m_Data.kind) {
    case XLS_VALUE_EMPTY:
      return true;
    case XLS_VALUE_TEXT:
      return m_Data.text == o.m_Data.text;
    default:
      return m_Data.number == o.m_Data.number;
  }
}

std::string CSheetValue::RoundTripText(double number) {
  if (number == 0.0) return "0";
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, number);
  return std::string(buf, r.ptr);
}
