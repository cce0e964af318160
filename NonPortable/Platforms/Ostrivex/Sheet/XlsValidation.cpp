#include "XlsValidation.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "BiffWriter.h"
#include "SheetException.h"

namespace {
constexpr uint16_t RECORD_DVAL = 0x01B2;
constexpr uint16_t RECORD_DV = 0x01BE;

// Formula tokens a bound is stored with.
constexpr uint8_t PTG_STR = 0x17;  // ShortXLUnicodeString follows
constexpr uint8_t PTG_INT = 0x1E;  // unsigned 16-bit integer follows
constexpr uint8_t PTG_NUM = 0x1F;  // IEEE double follows

constexpr int TYPE_ANY = 0;
constexpr int TYPE_LIST = 3;
constexpr int TYPE_TEXT_LENGTH = 6;
constexpr int OP_BETWEEN = 1;
constexpr int OP_NOT_BETWEEN = 2;

// DV flag bits.
constexpr uint32_t DV_STRING_LIST = 1u << 7;
constexpr uint32_t DV_ALLOW_BLANK = 1u << 8;
constexpr uint32_t DV_SUPPRESS_DROPDOWN = 1u << 9;
constexpr uint32_t DV_SHOW_INPUT = 1u << 18;
constexpr uint32_t DV_SHOW_ERROR = 1u << 19;

bool ParseBound(const std::string& text, double& value) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  if (p == end) return false;
  if (*p == '+') ++p;
  double v = 0.0;
  const std::from_chars_result r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool NeedsSecondBound(int op) { return op == OP_BETWEEN || op == OP_NOT_BETWEEN; }

// The parsed form of a numeric bound: a small whole number as an integer
// token, anything else as a double.
std::vector<uint8_t> NumberTokens(double v) {
  std::vector<uint8_t> t;
  if (v >= 0.0 && v <= 65535.0 && std::floor(v) == v) {
    const uint16_t n = static_cast<uint16_t>(v);
    t = {PTG_INT, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    return t;
  }
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof v, "IEEE double expected");
  std::memcpy(&bits, &v, sizeof bits);
  t.push_back(PTG_NUM);
  for (int i = 0; i < 8; ++i) t.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return t;
}

// A literal list is one string token whose items are separated by NUL.
std::vector<uint8_t> ListTokens(const std::string& list) {
  std::u16string text = CBiffWriter::Utf8ToUtf16(list);
  for (char16_t& c : text)
    if (c == u',') c = u'\0';
  const bool wide = !CBiffWriter::IsCompressible(text);
  std::vector<uint8_t> t = {PTG_STR, static_cast<uint8_t>(text.size()),
                            static_cast<uint8_t>(wide ? 1 : 0)};
  for (char16_t c : text) {
    t.push_back(static_cast<uint8_t>(c & 0xFF));
    if (wide) t.push_back(static_cast<uint8_t>(c >> 8));
  }
  return t;
}

void WriteFormula(CBiffWriter& w, const std::vector<uint8_t>& tokens) {
  w.U16(static_cast<uint16_t>(tokens.size()));
  w.U16(0);
  if (!tokens.empty()) w.Bytes(tokens.data(), tokens.size());
}

// The file format keeps an empty title or message as one NUL character.
void WriteDvText(CBiffWriter& w, const std::string& text) {
  if (text.empty()) {
    w.U16(1);
    w.U8(0);
    w.U8(0);
  } else
    w.XLUnicodeString(text);
}

bool TooLong(const std::string& text, size_t limit) {
  return CBiffWriter::Utf8ToUtf16(text).size() > limit;
}

void WriteRule(CBiffWriter& w, const XLS_VALIDATION_T& v) {
  uint32_t flags = static_cast<uint32_t>(v.type) & 0x0F;
  flags |= (static_cast<uint32_t>(v.alertStyle - 1) & 0x07) << 4;
  if (v.type == TYPE_LIST) {
    flags |= DV_STRING_LIST;
    if (!v.inCellDropdown) flags |= DV_SUPPRESS_DROPDOWN;
  }
  if (v.ignoreBlank) flags |= DV_ALLOW_BLANK;
  if (v.showInput) flags |= DV_SHOW_INPUT;
  if (v.showError) flags |= DV_SHOW_ERROR;
  flags |= (static_cast<uint32_t>(v.op - 1) & 0x0F) << 20;

  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  double number = 0.0;
  if (v.type == TYPE_LIST)
    first = ListTokens(v.formula1);
  else if (v.type != TYPE_ANY) {
    ParseBound(v.formula1, number);
    first = NumberTokens(number);
    if (NeedsSecondBound(v.op)) {
      ParseBound(v.formula2, number);
      second = NumberTokens(number);
    }
  }

  w.BeginRecord(RECORD_DV);
  w.U32(flags);
  WriteDvText(w, v.inputTitle);
  WriteDvText(w, v.errorTitle);
  WriteDvText(w, v.inputMessage);
  WriteDvText(w, v.errorMessage);
  WriteFormula(w, first);
  WriteFormula(w, second);
  w.U16(1);  // one range
  w.U16(v.firstRow);
  w.U16(v.lastRow);
  w.U16(v.firstCol);
  w.U16(v.lastCol);
  w.EndRecord();
}
}  // namespace

bool CheckXlsValidation(const XLS_VALIDATION_T& v, std::string& problem) {
  double number = 0.0;
  if (v.type < 0 || v.type > TYPE_TEXT_LENGTH)
    problem =
        v.type == 7 ? "Custom formula validation is not supported." : "Unknown validation type.";
  else if (v.op < 1 || v.op > 8)
    problem = "Unknown validation operator.";
  else if (v.alertStyle < 1 || v.alertStyle > 3)
    problem = "Unknown validation alert style.";
  else if (v.firstRow > v.lastRow || v.firstCol > v.lastCol || v.lastCol >= XLS_MAX_COLUMNS)
    problem = "The validation range is not a valid cell range.";
  else if (TooLong(v.inputTitle, XLS_MAX_VALIDATION_TITLE) ||
           TooLong(v.errorTitle, XLS_MAX_VALIDATION_TITLE))
    problem = "A validation title is longer than 32 characters.";
  else if (TooLong(v.inputMessage, XLS_MAX_VALIDATION_INPUT_MESSAGE))
    problem = "The validation input message is longer than 255 characters.";
  else if (TooLong(v.errorMessage, XLS_MAX_VALIDATION_ERROR_MESSAGE))
    problem = "The validation error message is longer than 225 characters.";
  else if (v.type == TYPE_LIST && v.formula1.empty())
    problem = "A list validation needs the list.";
  else if (v.type == TYPE_LIST && v.formula1[0] == '=')
    problem = "List validations that refer to cells are not supported.";
  else if (v.type == TYPE_LIST && TooLong(v.formula1, XLS_MAX_VALIDATION_LIST))
    problem = "A validation list is longer than 255 characters.";
  else if (v.type != TYPE_LIST && v.type != TYPE_ANY && !ParseBound(v.formula1, number))
    problem = "The first validation bound is not a number.";
  else if (v.type != TYPE_LIST && v.type != TYPE_ANY && NeedsSecondBound(v.op) &&
           !ParseBound(v.formula2, number))
    problem = "The second validation bound is not a number.";
  else {
    problem.clear();
    return true;
  }
  return false;
}

void WriteSheetValidations(CBiffWriter& w, const std::vector<XLS_VALIDATION_T>& validations) {
  if (validations.empty()) return;
  // The DV count field and the spreadsheet programs allow at most 65534 rules.
  if (validations.size() > 65534)
    throw CSheetException("A worksheet holds more than 65534 validation rules.");
  std::string problem;
  for (const XLS_VALIDATION_T& v : validations)
    if (!CheckXlsValidation(v, problem)) throw CSheetException(problem);

  w.BeginRecord(RECORD_DVAL);
  w.U16(0);  // options: the prompt window is not pinned
  w.U32(0);  // prompt window position
  w.U32(0);
  w.U32(0xFFFFFFFF);  // no drop-down object yet; the program makes one when needed
  w.U32(static_cast<uint32_t>(validations.size()));
  w.EndRecord();
  for (const XLS_VALIDATION_T& v : validations) WriteRule(w, v);
}
