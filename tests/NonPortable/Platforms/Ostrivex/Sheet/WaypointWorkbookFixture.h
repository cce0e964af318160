// Lays out the waypoint workbook through the spreadsheet component the way
// the workbook writer does: a "Waypoints" sheet with 15 validated columns, a
// hidden "Groups" sheet, a hidden third sheet and hidden sheet tabs; then
// rows of waypoints and groups, protection and save. Shared by the unit
// tests and the benchmark, which need a realistic workbook.
#ifndef WIQ_TEST_WAYPOINT_WORKBOOK_FIXTURE_H
#define WIQ_TEST_WAYPOINT_WORKBOOK_FIXTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "Sheet.h"

namespace waypoint_fixture {
struct COLUMN_T {
  const char* name;
  const char* description;
  int width;
  bool hidden;
  int type;  // 0: no validation
  CSheetValue minimum;
  CSheetValue maximum;
  const char* errorTitle;
  const char* message;
};

inline const char* const SYMBOLS[36] = {
    "X",         "O",       "Square",  "Triangle", "Diamond",   "Diamond 1/4",
    "Anchor",    "Skull",   "Restric", "B Mark",   "T Mark",    "Mark",
    "Buoy",      "Sail",    "Wreck",   "Martini",  "Swim",      "Caution",
    "Rocks",     "Tree",    "Reef",    "Seaweed",  "Diverdown", "Diverdown2",
    "Fish",      "Sm Fish", "Fish *",  "Fish **",  "Fish ***",  "Sc Fish",
    "Bill Fish", "Dolp",    "Shark",   "Lobster",  "Sp Fisher", "Trawler"};

inline std::string SymbolList() {
  std::string s;
  for (int i = 0; i < 36; ++i) s += std::string(SYMBOLS[i]) + (i < 35 ? "," : "");
  return s;
}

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
  const double minutesMax = static_cast<double>(59.999f);
  return {
      {"Name", "Waypoint Name", 25, false, 6, 1, 16, "Name Length Error",
       "Waypoint names must be between 1 and 16 characters long"},
      {"Symbol", "Waypoint Symbol", 12, false, 3, SymbolList(), CSheetValue(), "Symbol Error",
       "Pick a waypoint symbol from the list"},
      {"Lat Degs", "Waypoint Latitude Degrees", 8, false, 1, 0, 79, "Latitude Degrees Error",
       "Waypoint latitude degrees must be a whole number between 0 and 79 Degrees"},
      {"Lat Mins", "Waypoint Latitude Minutes", 8, false, 2, 0.0, minutesMax,
       "Latitude Minutes Error", "Waypoint latitude minutes must be between 0 and 59.999 Minutes"},
      {"Lat N/S", "Waypoint Latitude Hemisphere", 8, false, 3, "N,S", CSheetValue(),
       "Latitude Hemisphere Error", "Waypoint latitude hemisphere must be N or S"},
      {"Long Degs", "Waypoint Longitude Degrees", 9, false, 1, 0, 179, "Longitude Degrees Error",
       "Waypoint longitude degrees must be a whole number between 0 and 179 Degrees"},
      {"Long Mins", "Waypoint Longitude Minutes", 8, false, 2, 0.0, minutesMax,
       "Longitude Mintues Error",
       "Waypoint longitude minutes must be between 0 and 59.999 Minutes"},
      {"Long E/W", "Waypoint Longitude Hemisphere", 8, false, 3, "E,W", CSheetValue(),
       "Longitude Hemisphere Error", "Waypoint longitude hemisphere must be E or W"},
      {"Temp C", "Waypoint Temperature Celsius", 8, false, 2, -10, 50,
       "Water Temperature Celsius Error",
       "Waypoint water temperature must be between -10 and 50 Celsius"},
      {"Depth M", "Waypoint Depth Metres", 10, false, 2, 0, 10000, "Depth Metres Error",
       "Waypoint depth must be between 0 and 10000 metres"},
      {"Time", "Time Waypoint Was Last Edited", 8, false, 5, CSheetValue::DateTime(0.0),
       CSheetValue::DateTime(Ole(1899, 12, 30, 23, 59, 59)), "Time Error",
       "Time must be entered as HH:MM:SS"},
      {"Date", "Date Waypoint Was Last Edited", 10, false, 4,
       CSheetValue::DateTime(Ole(2000, 1, 1)), CSheetValue::DateTime(Ole(2099, 12, 31)),
       "Date Error", "Date must be entered in standard format"},
      {"Comment", "Waypoint Comment", 46, false, 6, 0, 32, "Comment Length Error",
       "Waypoint comments must be between 0 and 32 characters long"},
      {"Group", "Group Name", 20, false, 6, 0, 16, "Group Length Error",
       "Group names must be between 0 and 16 characters long"},
      {"GUID", "GUID", 10, true, 0, CSheetValue(), CSheetValue(), "", ""},
  };
}

inline const char* FormatOfType(int type) {
  switch (type) {
    case 1:
      return "0";
    case 2:
      return "0.000";
    case 4:
      return "m/d/yy";
    case 5:
      return "h:mm:ss";
    case 6:
      return "@";
    default:
      return nullptr;
  }
}

// Everything up to the first data row.
inline void LayOut(CSheetApplication& app, CSheetWorkbook*& bookOut) {
  CSheetWorkbook& book = app.Workbooks().Add();
  bookOut = &book;
  CSheetWorksheets& sheets = book.Worksheets();
  sheets.Item(2).SetName("Groups");
  sheets.Item(2).SetVisible(0);
  sheets.Item(3).SetVisible(0);
  CSheetWorksheet& ws = sheets.Item(1);
  ws.SetName("Waypoints");
  const std::vector<COLUMN_T> columns = Columns();
  const std::string lastHeader = std::string(1, static_cast<char>(64 + columns.size())) + "1";
  CSheetRange header = ws.Range("A1", lastHeader);
  header.Interior().SetColorIndex(54);
  header.Font().SetBold(true);
  header.Font().SetColorIndex(2);
  for (size_t i = 0; i < columns.size(); ++i) {
    const COLUMN_T& c = columns[i];
    const std::string letter(1, static_cast<char>('A' + i));
    CSheetRange cell = ws.Range(letter + "1");
    cell.SetValue(c.name);
    cell.AddComment(c.description);
    cell.SetLocked(true);
    cell.EntireColumn().SetColumnWidth(c.width);
    if (c.hidden) cell.EntireColumn().SetHidden(true);
    CSheetRange body = ws.Range(letter + "2", letter + "1001");
    body.SetLocked(false);
    if (c.type != 0) {
      CSheetValidation v = body.Validation();
      v.Add(c.type, 1, 1, c.minimum, c.maximum);
      v.SetErrorTitle(c.errorTitle);
      v.SetErrorMessage(c.message);
      v.SetShowError(true);
      v.SetShowInput(true);
      v.SetInputTitle(c.name);
      v.SetInputMessage(c.message);
      if (const char* format = FormatOfType(c.type)) body.SetNumberFormat(format);
    }
  }
  ws.Range("A1002", "A65536").Rows().SetHidden(true);
  app.ActiveWindow().SetDisplayWorkbookTabs(false);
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
