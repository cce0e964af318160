// Test helpers of the workbook archive: workbooks as a user may have edited
// them (rows by column letter, saved in the writer's layout through the
// component), and a store filled with values that the workbook carries
// exactly, with a text description to compare stores by.
#ifndef WIQ_TEST_EXCEL_ARCHIVE_TEST_HELPERS_H
#define WIQ_TEST_EXCEL_ARCHIVE_TEST_HELPERS_H

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DBConversion.h"
#include "DataBaseTypeIds.h"
#include "ExcelWaypointArchive.h"
#include "GUIDList.h"
#include "InstrumentDataItems.h"
#include "WPExcelFile.h"
#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointSortParameters.h"
#include "WorkbookTestFolder.h"

// Identities the tests choose (kind 1 waypoints, 3 groups), apart from the
// counter's (0xFFFF, 0xFFFE, ...).
inline WiqGUID StoreId(uint16_t kind, uint16_t n) { return WiqGUID(0x0007, kind, 0, n); }

inline double OleOf(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SHEET_DATE_TIME_T p;
  p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
  double v = 0;
  OleDateFromParts(p, v);
  return v;
}

inline CSheetValue Single(double v) {
  return CSheetValue(static_cast<double>(static_cast<float>(v)));
}

// A row of the Waypoints sheet by column letter; unnamed cells stay empty.
typedef std::map<char, CSheetValue> ROW_T;

inline ROW_T With(ROW_T row, const ROW_T& changes) {
  for (const auto& c : changes) row[c.first] = c.second;
  return row;
}

inline ROW_T Without(ROW_T row, const std::string& letters) {
  for (char c : letters) row.erase(c);
  return row;
}

// A complete row whose identity is StoreId(1, n).
inline ROW_T WorkbookRow(const std::string& name, const std::string& group, uint16_t n) {
  return {{'A', name},
          {'B', "Wreck"},
          {'C', 50},
          {'D', Single(12.25)},
          {'E', "N"},
          {'F', 4},
          {'G', Single(0.5)},
          {'H', "W"},
          {'I', Single(9.5)},
          {'J', Single(30)},
          {'K', CSheetValue::DateTime(OleOf(1899, 12, 30, 8, 30, 0))},
          {'L', CSheetValue::DateTime(OleOf(2021, 7, 1))},
          {'M', "edited by hand"},
          {'N', group},
          {'O', CWPExcelFile::GUIDText(StoreId(1, n))}};
}

typedef std::vector<std::pair<CSheetValue, CSheetValue>> GROUP_ROWS_T;

// A workbook of app in the writer's layout with the given rows (by row
// number) and Groups rows (name, identity text), unprotected.
inline CSheetWorkbook& LayOutEditedWorkbook(CSheetApplication& app,
                                            const std::map<int, ROW_T>& rows,
                                            const GROUP_ROWS_T& groups) {
  CSheetWorkbook* book = nullptr;
  CWPExcelFile().LayOut(app, book);
  CSheetWorksheet& ws = book->Worksheets().Item(1);
  for (const auto& r : rows)
    for (const auto& c : r.second) ws.Range(c.first + std::to_string(r.first)).SetValue(c.second);
  CSheetWorksheet& gs = book->Worksheets().Item(2);
  for (size_t g = 0; g < groups.size(); ++g) {
    gs.Range("A" + std::to_string(g + 1)).SetValue(groups[g].first);
    gs.Range("B" + std::to_string(g + 1)).SetValue(groups[g].second);
  }
  return *book;
}

// Saves such a workbook as path.
inline void SaveEditedWorkbook(const std::string& path, const std::map<int, ROW_T>& rows,
                               const GROUP_ROWS_T& groups = {}) {
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  LayOutEditedWorkbook(*app, rows, groups).Close(true, path);
}

// The nearest 1e-7 degree of a coordinate in degrees, minutes and
// thousandths: what the reader makes of those cells.
inline int32_t CoordinateOf(uint16_t degrees, uint16_t minutes, uint16_t thousandths,
                            bool negative) {
  const int64_t v = int64_t{degrees} * 10000000 +
                    ((int64_t{minutes} * 1000 + thousandths) * 10000000 + 30000) / 60000;
  return static_cast<int32_t>(negative ? -v : v);
}

// A waypoint whose every field the workbook carries exactly: thousandths of
// a minute, temperatures and depths in steps that single precision holds.
inline CWaypoint StoreWaypoint(uint16_t n, const std::string& name) {
  CWaypoint w;
  w.SetGUID(StoreId(1, n));
  w.SetName(name.c_str());
  w.SetComment(("comment " + std::to_string(n)).c_str());
  w.SetLatLong(CoordinateOf(n % 80, n % 60, (n % 8) * 125, n % 2 != 0),
               CoordinateOf(n % 180, (n * 7) % 60, (n % 4) * 250, n % 3 == 0));
  w.SetSymbol(static_cast<uint8_t>(n % 36));
  if (n % 5) w.SetTemperature(static_cast<uint16_t>(27300 - 500 + 25 * (n % 200)));
  if (n % 7) w.SetDepth(25 * n);
  if (n % 4) {
    w.SetTime(3600u * (n % 24) + 61u * (n % 59));
    w.SetDate(static_cast<uint16_t>(10957 + 37 * n));  // from 1 January 2000
  }
  return w;
}

inline WIQRESULT AddStoreWaypoint(CWaypoint w) { return GetWaypointProxy()->AddWaypoint(w); }

inline WIQRESULT AddStoreGroup(uint16_t n, const std::string& name,
                               const std::vector<uint16_t>& members) {
  CWaypointGroup g;
  g.SetGUID(StoreId(3, n));
  g.SetName(name.c_str());
  for (uint16_t m : members) g.AddWaypoint(StoreId(1, m));
  return GetWaypointGroupProxy()->AddGroup(g);
}

// Waypoints 1..n; groups 1..g take every waypoint whose number modulo
// (g + 1) is theirs, the rest stay ungrouped.
inline void FillStore(uint16_t waypoints, uint16_t groups) {
  std::vector<std::vector<uint16_t>> members(groups + 1);
  for (uint16_t i = 1; i <= waypoints; ++i) {
    AddStoreWaypoint(StoreWaypoint(i, "WPT " + std::to_string(i)));
    members[i % (groups + 1)].push_back(i);
  }
  for (uint16_t g = 1; g <= groups; ++g) AddStoreGroup(g, "Group " + std::to_string(g), members[g]);
}

inline std::vector<WiqGUID> ListOf(CGUIDList& list) {
  std::vector<WiqGUID> ids;
  WiqGUID g;
  for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK; r = list.GetNext(&g)) ids.push_back(g);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// What the workbook carries of the store: every waypoint's fields and
// group, every group's name and members, in identity order.
inline std::string DescribeStoreLoosely() {
  std::string s;
  CWaypointSortParameters p;
  p.SetCount(2000);
  CGUIDList list;
  GetWaypointProxy()->GetSortedWaypoints(&p, &list);
  for (const WiqGUID& id : ListOf(list)) {
    CWaypoint w;
    GetWaypointProxy()->GetWaypoint(id, &w);
    char line[400];
    std::snprintf(line, sizeof line, "W %s '%s' '%s' %d %d sym%u t%d:%u d%d:%d %u/%u",
                  CWPExcelFile::GUIDText(id).c_str(), w.GetNameString(), w.GetCommentString(),
                  w.GetLatitude(), w.GetLongitude(), w.GetSymbol(), w.HasTemperature(),
                  w.GetTemperature(), w.HasDepth(), w.GetDepth(), w.GetTime(), w.GetDate());
    s += line;
    for (const WiqGUID& g : w.GetGroupSet()) s += " g" + CWPExcelFile::GUIDText(g);
    s += "\n";
  }
  CWaypointSortParameters pg;
  pg.SetCount(200);
  CGUIDList groups;
  GetWaypointGroupProxy()->GetSortedGroups(&pg, &groups);
  for (const WiqGUID& id : ListOf(groups)) {
    CWaypointGroup g;
    GetWaypointGroupProxy()->GetGroup(id, &g);
    s += "G " + CWPExcelFile::GUIDText(id) + " '" + g.GetNameString() + "'";
    for (const WiqGUID& m : g.GetMembers()) s += " " + CWPExcelFile::GUIDText(m);
    s += "\n";
  }
  return s;
}

#endif
