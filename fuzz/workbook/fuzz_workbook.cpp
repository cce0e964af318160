// Fills the cells of a few waypoint rows and Groups rows of the waypoint
// workbook with values made from the input (empty cells, texts of any bytes,
// numbers of any bit pattern, date-times), saves the workbook and reads it
// back with the workbook reader: every value a user can put into a cell goes
// through the reader's conversions. Values the component refuses to store
// (numbers that are not finite, dates it cannot hold) are left out. A crash,
// a sanitizer report, a leak, or a waypoint whose texts overrun their fields
// is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Sheet.h"
#include "WPExcelFile.h"
#include "Waypoint.h"
#include "WaypointGroup.h"

// libgsf leaks a directory entry in one damaged-file case (see fuzz/sheet);
// the files here are written by the component and never damaged.
extern "C" const char* __lsan_default_suppressions() { return "leak:gsf_infile_msole_new\n"; }

namespace {
// Reads the input as a stream of cell values.
class CValueSource {
 public:
  CValueSource(const uint8_t* data, size_t size) : m_p(data), m_End(data + size) {}
  bool More() const { return m_p < m_End; }
  CSheetValue Next() {
    switch (Byte() % 5) {
      case 0:
        return CSheetValue();
      case 1: {  // a text of up to 40 bytes, any bytes
        const size_t n = Byte() % 41;
        std::string text;
        for (size_t i = 0; i < n && More(); ++i) text.push_back(static_cast<char>(Byte()));
        return CSheetValue(text);
      }
      case 2: {  // any bit pattern of a double
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | Byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return CSheetValue(v);
      }
      case 3:  // a small number, the common case
        return CSheetValue(static_cast<double>(static_cast<int8_t>(Byte())) + Byte() / 256.0);
      default: {  // a date-time between 1900 and 2200
        const double day = 2 + (Byte() << 8 | Byte()) * 1.7;
        return CSheetValue::DateTime(day + Byte() / 256.0);
      }
    }
  }

 private:
  uint8_t Byte() { return m_p < m_End ? *m_p++ : 0; }
  const uint8_t* m_p;
  const uint8_t* m_End;
};

std::string ScratchFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_workbook_XXXXXX";
  if (!mkdtemp(&path[0])) std::abort();
  // New identities come from the counter in the settings: kept here.
  setenv("XDG_CONFIG_HOME", path.c_str(), 1);
  return path;
}

void Put(CSheetWorksheet& sheet, const std::string& cell, const CSheetValue& value) {
  try {
    sheet.Range(cell).SetValue(value);
  } catch (const CSheetException&) {
    // not a value a cell can hold
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = ScratchFolder();
  const std::string path = folder + "/waypoints.xls";
  CValueSource values(data, size);
  {
    std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
    CSheetWorkbook* book = nullptr;
    CWPExcelFile().LayOut(*app, book);
    CSheetWorksheet& ws = book->Worksheets().Item(1);
    CSheetWorksheet& gs = book->Worksheets().Item(2);
    for (int row = 2; row <= 5 && values.More(); ++row)
      for (char col = 'A'; col <= 'O' && values.More(); ++col)
        Put(ws, col + std::to_string(row), values.Next());
    for (int row = 1; row <= 3 && values.More(); ++row)
      for (char col = 'A'; col <= 'B' && values.More(); ++col)
        Put(gs, col + std::to_string(row), values.Next());
    book->Close(true, path);
  }

  CWPExcelFile file;
  if (file.OpenForReading(path.c_str()) != S_WIQ_OK) std::abort();  // our own workbook
  CWaypointGroup group;
  for (WIQRESULT r = file.ReadFirstGroup(group); r == S_WIQ_OK; r = file.ReadNextGroup(group))
    if (std::strlen(group.GetNameString()) > CWaypointItem::MAX_NAME_LENGTH) std::abort();
  WAYPOINT_NAME_LIST_T missing;
  CWaypoint waypoint;
  char groupName[CWaypointItem::MAX_NAME_LENGTH + 1];
  for (WIQRESULT r = file.ReadFirstWaypoint(waypoint, groupName, &missing); r == S_WIQ_OK;
       r = file.ReadNextWaypoint(waypoint, groupName, &missing)) {
    if (std::strlen(waypoint.GetNameString()) > CWaypointItem::MAX_NAME_LENGTH ||
        std::strlen(waypoint.GetCommentString()) > CWaypointItem::MAX_COMMENT_LENGTH ||
        std::strlen(groupName) > CWaypointItem::MAX_NAME_LENGTH || waypoint.GetGUID() == WiqGUID())
      std::abort();
    if (waypoint.GetSymbol() >= WAYPOINT_SYMBOL_COUNT) std::abort();
  }
  if (file.Failed()) std::abort();
  file.CloseWorkbook();
  return 0;
}
