// Lays out the waypoint workbook through the workbook writer's own layout
// (CWPExcelFile: a "Waypoints" sheet with 15 validated columns, a hidden
// "Groups" sheet, a hidden third sheet and hidden sheet tabs); then writes
// rows of waypoints and groups straight through the component, protects and
// saves. Shared by the component's tests and benchmark, which need a
// realistic workbook.
#ifndef WIQ_TEST_WAYPOINT_WORKBOOK_FIXTURE_H
#define WIQ_TEST_WAYPOINT_WORKBOOK_FIXTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "Sheet.h"
#include "WPExcelFile.h"

namespace waypoint_fixture {
// The workbook writer's column table, as the tests read it.
struct COLUMN_T {
  std::string name;
  std::string description;
  int width;
  bool hidden;
  int type;  // 0: no validation
  CSheetValue minimum;
  CSheetValue maximum;
  std::string errorTitle;
  std::string message;
};

inline const char* const* const SYMBOLS = WaypointSymbolNames;

inline std::string SymbolList() { return CWPExcelFile::SymbolList(); }

inline double Ole(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  SHEET_DATE_TIME_T p;
  p.year = y;
  p.month = m;
  p.day = d;
  p.hour = h;
  p.minute = mi;
  p.second = s;
  double v = 0;
  OleDateFromParts(p, v);
  return v;
}

inline std::vector<COLUMN_T> Columns() {
  std::vector<COLUMN_T> out;
  const CWPExcelFile file;
  for (const auto& entry : file.GetColumns()) {
    const CWPExcelFile::ColumnDetails& c = entry.second;
    const CWPExcelFile::ValidationDetails& v = c.validation;
    out.push_back({c.name, c.description, c.width, c.hidden, v.validate ? v.type : 0, v.minimum,
                   v.maximum, v.errorTitle, v.message});
  }
  return out;
}

// Everything up to the first data row: the workbook writer's own layout.
inline void LayOut(CSheetApplication& app, CSheetWorkbook*& bookOut) {
  CWPExcelFile().LayOut(app, bookOut);
}

// The 15 values of one waypoint row, made up from its number.
inline std::vector<CSheetValue> WaypointRow(int n) {
  char name[32], guid[32];
  std::snprintf(name, sizeof name, "WPT %04d", n);
  std::snprintf(guid, sizeof guid, "FFFFFFFE%08X", static_cast<unsigned>(n));
  return {name,
          SYMBOLS[n % 36],
          n % 80,
          static_cast<double>(static_cast<float>((n % 60000) / 1000.0)),
          n % 2 ? "S" : "N",
          n % 180,
          static_cast<double>(static_cast<float>(12.5)),
          n % 3 ? "E" : "W",
          n % 4 ? CSheetValue(static_cast<double>(static_cast<float>(12.7))) : CSheetValue(""),
          static_cast<double>(static_cast<float>(n * 1.25)),
          CSheetValue::DateTime(Ole(1899, 12, 30, n % 24, n % 60, n % 60)),
          CSheetValue::DateTime(Ole(2000 + n % 100, 1 + n % 12, 1 + n % 28)),
          "a comment",
          n % 5 ? "My Waypoints" : "Reef Group",
          guid};
}

inline void WriteWaypoint(CSheetWorksheet& ws, int row, const std::vector<CSheetValue>& values) {
  CSheetRange r = ws.Range("A" + std::to_string(row)).Resize(1, static_cast<int>(values.size()));
  r.SetValue(values);
  r.SetLocked(false);
}

inline void WriteGroup(CSheetWorkbook& book, int row, const std::string& name,
                       const std::string& guid) {
  book.Worksheets()
      .Item(2)
      .Range("A" + std::to_string(row))
      .Resize(1, 2)
      .SetValue(std::vector<CSheetValue>{name, guid});
}

inline void Protect(CSheetWorkbook& book, const std::string& password) {
  book.Worksheets().Item(1).Protect(password, true, true, true, false);
}
}  // namespace waypoint_fixture

#endif
