#include "WPExcelFile.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Cp1252.h"
#include "DBConversion.h"
#include "DataBaseTypeIds.h"
#include "IWiqGUIDGenerator.h"
#include "InstrumentDataItems.h"
#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WiqAssert.h"
#include "WorkbookSettings.h"

const char* const WaypointSymbolNames[WAYPOINT_SYMBOL_COUNT] = {
    "X",         "O",       "Square",  "Triangle", "Diamond",   "Diamond 1/4",
    "Anchor",    "Skull",   "Restric", "B Mark",   "T Mark",    "Mark",
    "Buoy",      "Sail",    "Wreck",   "Martini",  "Swim",      "Caution",
    "Rocks",     "Tree",    "Reef",    "Seaweed",  "Diverdown", "Diverdown2",
    "Fish",      "Sm Fish", "Fish *",  "Fish **",  "Fish ***",  "Sc Fish",
    "Bill Fish", "Dolp",    "Shark",   "Lobster",  "Sp Fisher", "Trawler"};

namespace {
using namespace INSTRUMENT_DATA_ITEMS;

constexpr const char* WORKBOOK_FILE_NAME = "waypoints.xls";
constexpr const char* WAYPOINT_SHEET_NAME = "Waypoints";
constexpr const char* GROUP_SHEET_NAME = "Groups";
// The longest texts read: a name is reported whole up to this many
// characters; the Groups sheet's texts give a name and an identity of 16.
constexpr size_t MAX_READ_TEXT_CHARS = 255;
constexpr size_t MAX_READ_GROUP_TEXT_CHARS = 32;
constexpr int HEADER_COLOR = 54;      // plum
constexpr int HEADER_FONT_COLOR = 2;  // white
constexpr int KELVIN_OFFSET = 27300;  // 0 degrees Celsius in hundredths of a kelvin
constexpr size_t NAME_CHARS = 16;
constexpr size_t COMMENT_CHARS = 32;

double Ole(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  SHEET_DATE_TIME_T p;
  p.year = year;
  p.month = month;
  p.day = day;
  p.hour = hour;
  p.minute = minute;
  p.second = second;
  double v = 0.0;
  const bool ok = OleDateFromParts(p, v);
  WIQ_ASSERT(ok);
  return v;
}

const char* NumberFormatOfType(int type) {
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
      return nullptr;  // lists get no format
  }
}

// Runs a sequence of component calls; a failure (an exception of the
// component, or memory) becomes E_WIQ_FAIL and spoils the object.
template <typename F>
WIQRESULT Guarded(bool& failed, F body) {
  try {
    return body();
  } catch (const CSheetException&) {
  } catch (const std::bad_alloc&) {
  }
  failed = true;
  return E_WIQ_FAIL;
}

// One position coordinate as the three cells of its degrees, minutes and
// hemisphere; all three "" when the conversion refuses it (beyond 180
// degrees).
void CoordinateCells(int32_t value, const char* positive, const char* negative,
                     std::vector<CSheetValue>& block, int first) {
  DEG_MIN_STRUCT_T dm{};
  if (ConvertDBValue(DATA_BASE_TYPE_IDS::LONG_LAT, &value, DATA_BASE_TYPE_IDS::DEG_MIN, &dm) !=
      S_WIQ_OK) {
    block[first] = block[first + 1] = block[first + 2] = CSheetValue("");
    return;
  }
  block[first] = CSheetValue(static_cast<double>(dm.degrees));
  block[first + 1] =
      CSheetValue(static_cast<double>(static_cast<float>(dm.minutes + dm.thousandths / 1000.0)));
  block[first + 2] = CSheetValue(dm.negative ? negative : positive);
}

WiqGUID NewIdentity() {
  WiqGUID guid;
  GetWiqGUIDGenerator()->NewGUID(guid);
  return guid;
}
}  // namespace

void AddReportName(WAYPOINT_NAME_LIST_T* pList, const std::string& name) {
  if (!pList) return;
  pList->push_back(name);
  pList->sort();
  pList->unique();
}

CWPExcelFile::CWPExcelFile() {
  const CSheetValue none;
  const CSheetValue minutesMax(static_cast<double>(59.999f));
  AddColumn(COLUMN_NAME, "Name", "Waypoint Name", 25, false, true, 6, 1, 1, 16, "Name Length Error",
            "Waypoint names must be between 1 and 16 characters long");
  AddColumn(COLUMN_SYMBOL, "Symbol", "Waypoint Symbol", 12, false, true, 3, 1, SymbolList(), none,
            "Symbol Error", "Pick a waypoint symbol from the list");
  AddColumn(COLUMN_LAT_DEGREES, "Lat Degs", "Waypoint Latitude Degrees", 8, false, true, 1, 1, 0,
            79, "Latitude Degrees Error",
            "Waypoint latitude degrees must be a whole number between 0 and 79 Degrees");
  AddColumn(COLUMN_LAT_MINUTES, "Lat Mins", "Waypoint Latitude Minutes", 8, false, true, 2, 1,
            CSheetValue(0.0), minutesMax, "Latitude Minutes Error",
            "Waypoint latitude minutes must be between 0 and 59.999 Minutes");
  AddColumn(COLUMN_LAT_HEMISPHERE, "Lat N/S", "Waypoint Latitude Hemisphere", 8, false, true, 3, 1,
            "N,S", none, "Latitude Hemisphere Error",
            "Waypoint latitude hemisphere must be N or S");
  AddColumn(COLUMN_LONG_DEGREES, "Long Degs", "Waypoint Longitude Degrees", 9, false, true, 1, 1, 0,
            179, "Longitude Degrees Error",
            "Waypoint longitude degrees must be a whole number between 0 and 179 Degrees");
  AddColumn(COLUMN_LONG_MINUTES, "Long Mins", "Waypoint Longitude Minutes", 8, false, true, 2, 1,
            CSheetValue(0.0), minutesMax, "Longitude Mintues Error",
            "Waypoint longitude minutes must be between 0 and 59.999 Minutes");
  AddColumn(COLUMN_LONG_HEMISPHERE, "Long E/W", "Waypoint Longitude Hemisphere", 8, false, true, 3,
            1, "E,W", none, "Longitude Hemisphere Error",
            "Waypoint longitude hemisphere must be E or W");
  AddColumn(COLUMN_TEMPERATURE, "Temp C", "Waypoint Temperature Celsius", 8, false, true, 2, 1, -10,
            50, "Water Temperature Celsius Error",
            "Waypoint water temperature must be between -10 and 50 Celsius");
  AddColumn(COLUMN_DEPTH, "Depth M", "Waypoint Depth Metres", 10, false, true, 2, 1, 0, 10000,
            "Depth Metres Error", "Waypoint depth must be between 0 and 10000 metres");
  AddColumn(COLUMN_TIME, "Time", "Time Waypoint Was Last Edited", 8, false, true, 5, 1,
            CSheetValue::DateTime(0.0), CSheetValue::DateTime(Ole(1899, 12, 30, 23, 59, 59)),
            "Time Error", "Time must be entered as HH:MM:SS");
  AddColumn(COLUMN_DATE, "Date", "Date Waypoint Was Last Edited", 10, false, true, 4, 1,
            CSheetValue::DateTime(Ole(2000, 1, 1)), CSheetValue::DateTime(Ole(2099, 12, 31)),
            "Date Error", "Date must be entered in standard format");
  AddColumn(COLUMN_COMMENT, "Comment", "Waypoint Comment", 46, false, true, 6, 1, 0, 32,
            "Comment Length Error", "Waypoint comments must be between 0 and 32 characters long");
  AddColumn(COLUMN_GROUP, "Group", "Group Name", 20, false, true, 6, 1, 0, 16, "Group Length Error",
            "Group names must be between 0 and 16 characters long");
  AddColumn(COLUMN_GUID, "GUID", "GUID", 10, true, false, 0, 0, none, none, "", "");
}

CWPExcelFile::~CWPExcelFile() { Release(); }

void CWPExcelFile::AddColumn(int id, const char* pName, const char* pDescription, int width,
                             bool hidden, bool validate, int type, int op,
                             const CSheetValue& minimum, const CSheetValue& maximum,
                             const char* pErrorTitle, const char* pMessage) {
  ColumnDetails c;
  c.letter = m_NextColumnLetter++;
  c.name = pName;
  c.description = pDescription;
  c.width = width;
  c.hidden = hidden;
  c.validation.validate = validate;
  c.validation.type = type;
  c.validation.op = op;
  c.validation.minimum = minimum;
  c.validation.maximum = maximum;
  c.validation.errorTitle = pErrorTitle;
  c.validation.message = pMessage;
  m_ColumnDetails[id] = c;
  if (id >= 0 && id < COLUMN_COUNT) m_Letters[id] = c.letter;
}

int CWPExcelFile::GetColumnIndex(int id) const { return GetColumnLetter(id) - 'A'; }

char CWPExcelFile::GetColumnLetter(int id) const {
  if (id >= 0 && id < COLUMN_COUNT && m_Letters[id]) return m_Letters[id];
  auto Iter = m_ColumnDetails.find(id);
  WIQ_ASSERT(Iter != m_ColumnDetails.end());
  return Iter == m_ColumnDetails.end() ? 'A' : Iter->second.letter;
}

std::string CWPExcelFile::SymbolList() {
  std::string list;
  for (int i = 0; i < WAYPOINT_SYMBOL_COUNT; ++i) {
    if (i) list += ',';
    list += WaypointSymbolNames[i];
  }
  return list;
}

std::string CWPExcelFile::GUIDText(const WiqGUID& guid) {
  // "%04X%04X%04X%04X", without the cost of formatted output per row.
  static const char HEX[] = "0123456789ABCDEF";
  const uint16_t words[4] = {guid.w0, guid.w1, guid.w2, guid.w3};
  std::string text(16, '0');
  for (int w = 0; w < 4; ++w)
    for (int d = 0; d < 4; ++d) text[4 * w + d] = HEX[(words[w] >> (12 - 4 * d)) & 0xF];
  return text;
}

WiqGUID CWPExcelFile::ParseGUIDText(const std::string& text) {
  uint16_t words[4] = {0, 0, 0, 0};
  for (size_t w = 0; w < 4; ++w) {
    if (4 * w >= text.size()) break;
    const std::string slice = text.substr(4 * w, 4);
    size_t i = 0;
    while (i < slice.size() && (slice[i] == ' ' || (slice[i] >= '\t' && slice[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < slice.size() && (slice[i] == '+' || slice[i] == '-')) negative = slice[i++] == '-';
    // "0x" counts as a prefix only when a digit follows it.
    auto isHex = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (i + 2 < slice.size() && slice[i] == '0' && (slice[i + 1] == 'x' || slice[i + 1] == 'X') &&
        isHex(slice[i + 2]))
      i += 2;
    uint32_t value = 0;
    for (; i < slice.size() && isHex(slice[i]); ++i) {
      const char c = slice[i];
      const uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      value = (value << 4) | digit;
    }
    words[w] = static_cast<uint16_t>(negative ? 0u - value : value);
  }
  return WiqGUID(words[0], words[1], words[2], words[3]);
}

bool CWPExcelFile::StartApplication() {
  Release();
  m_bFailed = false;
  m_pApplication = CSheetApplication::Start();
  return m_pApplication != nullptr;
}

void CWPExcelFile::Release() {
  m_nCachedRow = 0;
  m_CachedRow.clear();
  m_Worksheet = nullptr;
  m_Worksheets = nullptr;
  m_Workbook = nullptr;
  m_Workbooks = nullptr;
  m_pApplication.reset();
}

// ---------------------------------------------------------------- writing

void CWPExcelFile::LayOut(CSheetApplication& app, CSheetWorkbook*& pBook) {
  CSheetWorkbook& book = app.Workbooks().Add();
  pBook = &book;
  CSheetWorksheets& sheets = book.Worksheets();
  sheets.Item(2).SetName(GROUP_SHEET_NAME);
  sheets.Item(2).SetVisible(0);
  sheets.Item(3).SetVisible(0);
  CSheetWorksheet& ws = sheets.Item(1);
  ws.SetName(WAYPOINT_SHEET_NAME);

  // The header row, coloured as one range.
  const std::string lastHeader(1, static_cast<char>(64 + m_ColumnDetails.size()));
  CSheetRange header = ws.Range("A1", lastHeader + "1");
  header.Interior().SetColorIndex(HEADER_COLOR);
  header.Font().SetBold(true);
  header.Font().SetColorIndex(HEADER_FONT_COLOR);

  const std::string firstRow = std::to_string(FIRST_WAYPOINT_ROW);
  const std::string lastRow = std::to_string(LAST_WAYPOINT_ROW);
  // The body of every column is editable; unlocked once for all columns,
  // which makes each row's cells together.
  ws.Range("A" + firstRow, lastHeader + lastRow).SetLocked(false);
  for (const auto& entry : m_ColumnDetails) {
    const ColumnDetails& c = entry.second;
    const std::string letter(1, c.letter);
    CSheetRange cell = ws.Range(letter + "1");
    cell.SetValue(c.name);
    cell.AddComment(c.description);
    cell.SetLocked(true);
    cell.EntireColumn().SetColumnWidth(c.width);
    if (c.hidden) cell.EntireColumn().SetHidden(true);
    // Formats and validation go once over the column's body.
    CSheetRange body = ws.Range(letter + firstRow, letter + lastRow);
    if (!c.validation.validate) continue;
    CSheetValidation v = body.Validation();
    v.Add(c.validation.type, 1, c.validation.op, c.validation.minimum, c.validation.maximum);
    v.SetErrorTitle(c.validation.errorTitle);
    v.SetErrorMessage(c.validation.message);
    v.SetShowError(true);
    v.SetShowInput(true);
    v.SetInputTitle(c.name);
    v.SetInputMessage(c.validation.message);
    if (const char* format = NumberFormatOfType(c.validation.type)) body.SetNumberFormat(format);
  }
  ws.Range("A" + std::to_string(LAST_WAYPOINT_ROW + 1), "A65536").Rows().SetHidden(true);
  app.ActiveWindow().SetDisplayWorkbookTabs(false);
}

WIQRESULT CWPExcelFile::CreateForWriting(const char* /*pFilename*/) {
  if (!StartApplication()) return E_WIQ_FAIL;
  return Guarded(m_bFailed, [&]() {
    CSheetWorkbook* book = nullptr;
    LayOut(*m_pApplication, book);
    m_Workbooks = &m_pApplication->Workbooks();
    m_Workbook = book;
    m_Worksheets = &book->Worksheets();
    m_Worksheet = &m_Worksheets->Item(1);
    m_nWaypointRow = FIRST_WAYPOINT_ROW;
    m_nGroupRow = 1;
    m_bWriting = true;
    return S_WIQ_OK;
  });
}

WIQRESULT CWPExcelFile::WriteWaypoint(const CWaypoint& waypoint, const char* pGroupName) {
  if (!m_Worksheet || !m_bWriting || m_bFailed) return E_WIQ_FAIL;
  std::vector<CSheetValue> block(m_ColumnDetails.size());
  auto at = [&](int id) -> CSheetValue& { return block[static_cast<size_t>(GetColumnIndex(id))]; };

  at(COLUMN_NAME) = Cp1252ToUtf8(waypoint.GetNameString());
  const uint8_t symbol = waypoint.GetSymbol();
  at(COLUMN_SYMBOL) = symbol < WAYPOINT_SYMBOL_COUNT ? WaypointSymbolNames[symbol] : "";
  CoordinateCells(waypoint.GetLatitude(), "N", "S", block, GetColumnIndex(COLUMN_LAT_DEGREES));
  CoordinateCells(waypoint.GetLongitude(), "E", "W", block, GetColumnIndex(COLUMN_LONG_DEGREES));
  at(COLUMN_TEMPERATURE) =
      waypoint.HasTemperature()
          ? CSheetValue(static_cast<double>(static_cast<float>(
                (static_cast<int>(waypoint.GetTemperature()) - KELVIN_OFFSET) / 100.0)))
          : CSheetValue("");
  at(COLUMN_DEPTH) = waypoint.HasDepth() ? CSheetValue(static_cast<double>(static_cast<float>(
                                               static_cast<uint32_t>(waypoint.GetDepth()) / 100.0)))
                                         : CSheetValue("");

  // Time and date only when the waypoint was ever stamped; a time of day
  // of 24 hours or more, or a date that does not split, gives an empty text.
  at(COLUMN_TIME) = CSheetValue("");
  at(COLUMN_DATE) = CSheetValue("");
  uint32_t seconds = waypoint.GetTime();
  uint16_t date = waypoint.GetDate();
  if (seconds != 0 || date != 0) {
    HOURS_MINUTES_SECONDS_STRUCT_T hms{};
    double ole = 0.0;
    if (ConvertDBValue(DATA_BASE_TYPE_IDS::SECONDS, &seconds,
                       DATA_BASE_TYPE_IDS::HOURS_MINUTES_SECONDS, &hms) == S_WIQ_OK &&
        hms.hours < 24) {
      SHEET_DATE_TIME_T p;  // the zero day of date-time values
      p.hour = hms.hours;
      p.minute = hms.minutes;
      p.second = hms.seconds;
      if (OleDateFromParts(p, ole)) at(COLUMN_TIME) = CSheetValue::DateTime(ole);
    }
    YEAR_DAY_MONTH_STRUCT_T ydm{};
    if (ConvertDBValue(DATA_BASE_TYPE_IDS::DATE, &date, DATA_BASE_TYPE_IDS::YEAR_DAY_MONTH, &ydm) ==
        S_WIQ_OK) {
      SHEET_DATE_TIME_T p;
      p.year = ydm.year;
      p.month = ydm.month;
      p.day = ydm.day;
      if (OleDateFromParts(p, ole)) at(COLUMN_DATE) = CSheetValue::DateTime(ole);
    }
  }
  at(COLUMN_COMMENT) = Cp1252ToUtf8(waypoint.GetCommentString());
  at(COLUMN_GROUP) = Cp1252ToUtf8(pGroupName ? pGroupName : "");
  at(COLUMN_GUID) = GUIDText(waypoint.GetGUID());

  return Guarded(m_bFailed, [&]() {
    CSheetRange row = m_Worksheet->Range("A" + std::to_string(m_nWaypointRow))
                          .Resize(1, static_cast<int>(block.size()));
    row.SetValue(block);
    // The layout unlocked the body rows already.
    if (m_nWaypointRow > LAST_WAYPOINT_ROW) row.SetLocked(false);
    ++m_nWaypointRow;
    return S_WIQ_OK;
  });
}

WIQRESULT CWPExcelFile::WriteGroup(const CWaypointGroup& group) {
  if (!m_Worksheets || !m_bWriting || m_bFailed) return E_WIQ_FAIL;
  const std::vector<CSheetValue> block = {CSheetValue(Cp1252ToUtf8(group.GetNameString())),
                                          CSheetValue(GUIDText(group.GetGUID()))};
  return Guarded(m_bFailed, [&]() {
    m_Worksheets->Item(2).Range("A" + std::to_string(m_nGroupRow)).Resize(1, 2).SetValue(block);
    ++m_nGroupRow;
    return S_WIQ_OK;
  });
}

WIQRESULT CWPExcelFile::CloseWorkbook() {
  WIQRESULT result = m_bFailed ? E_WIQ_FAIL : S_WIQ_OK;
  if (m_Workbook && m_Workbook->IsOpen()) {
    if (m_bWriting && !m_bFailed) {
      result = Guarded(m_bFailed, [&]() {
        m_Worksheet->Protect(GetWorkbookPassword(), true, true, true, false);
        // Identities made for the rows are stored past before the workbook
        // is in place, so that no later run makes them again.
        GetWiqGUIDGenerator()->Sync();
        m_Workbook->Close(true, WORKBOOK_FILE_NAME);
        return S_WIQ_OK;
      });
    }
    // Whatever failed, the workbook goes without being saved.
    if (m_Workbook->IsOpen()) {
      try {
        m_Workbook->Close(false);
      } catch (const CSheetException&) {
      }
    }
  }
  Release();
  m_bWriting = false;
  return result;
}

// ---------------------------------------------------------------- reading

WIQRESULT CWPExcelFile::OpenForReading(const char* pFilename) {
  if (!StartApplication()) return E_WIQ_FAIL;
  m_bWriting = false;
  m_nCachedRow = 0;
  return Guarded(m_bFailed, [&]() {
    // Only what the import reads is read, whatever size the file's sheets
    // declare; texts beyond what a field or a report takes are cut.
    const XLS_READ_BOUNDS_T bounds = {
        {WAYPOINT_SHEET_NAME, 1, LAST_WAYPOINT_ROW, COLUMN_COUNT, MAX_READ_TEXT_CHARS},
        {GROUP_SHEET_NAME, 2, XLS_MAX_ROWS, 2, MAX_READ_GROUP_TEXT_CHARS},
    };
    m_Workbooks = &m_pApplication->Workbooks();
    m_Workbook = &m_Workbooks->Open(pFilename ? pFilename : "", &bounds);
    m_Worksheets = &m_Workbook->Worksheets();
    std::vector<std::string> names;
    for (int i = 1; i <= m_Worksheets->Count(); ++i) names.push_back(m_Worksheets->Item(i).Name());
    // A workbook without a sheet of the name has no such sheet: the
    // component's calls then fail as for any missing sheet.
    m_Worksheet = &m_Worksheets->Item(XlsPickSheet(names, bounds[0]) + 1);
    m_nGroupSheet = XlsPickSheet(names, bounds[1]) + 1;
    return S_WIQ_OK;
  });
}

CSheetValue CWPExcelFile::ReadCell(int id, int row) {
  if (row != m_nCachedRow) {
    m_nCachedRow = 0;  // until the whole row is in
    m_CachedRow.clear();
    const std::string number = std::to_string(row);
    for (const auto& entry : m_ColumnDetails)
      m_CachedRow.push_back(m_Worksheet->Range(entry.second.letter + number).Value());
    m_nCachedRow = row;
  }
  const size_t index = static_cast<size_t>(GetColumnIndex(id));
  return index < m_CachedRow.size() ? m_CachedRow[index] : CSheetValue();
}

std::string CWPExcelFile::ReadCellText(int id, int row, size_t maxBytes) {
  std::string text;
  if (!ReadCell(id, row).ToText(text)) return std::string();
  return Utf8ToCp1252(text, maxBytes);
}

int CWPExcelFile::ReadCellInt(int id, int row) {
  double v = 0.0;
  if (!ReadCell(id, row).ToDouble(v) || !std::isfinite(v)) return 0;
  // Beyond an integer's range the value does not convert.
  if (v >= 2147483648.0 || v <= -2147483649.0) return 0;
  return static_cast<int>(v);
}

double CWPExcelFile::ReadCellFloat(int id, int row) {
  double v = 0.0;
  if (!ReadCell(id, row).ToDouble(v) || !std::isfinite(v) || std::fabs(v) > FLT_MAX) return 0.0;
  return v;
}

bool CWPExcelFile::IsCellEmpty(int id, int row) { return ReadCell(id, row).IsEmpty(); }

bool CWPExcelFile::ReadCellDateTime(int id, int row, double& ole) {
  ole = 0.0;
  return ReadCell(id, row).ToDateTime(ole) && std::isfinite(ole);
}

WIQRESULT CWPExcelFile::ReadFirstGroup(CWaypointGroup& group) {
  m_nGroupRow = 1;
  return ReadGroupRow(m_nGroupRow, group);
}

WIQRESULT CWPExcelFile::ReadNextGroup(CWaypointGroup& group) {
  ++m_nGroupRow;
  return ReadGroupRow(m_nGroupRow, group);
}

WIQRESULT CWPExcelFile::ReadGroupRow(int row, CWaypointGroup& group) {
  if (!m_Worksheets || m_bFailed) return E_WIQ_FAIL;
  // The groups end at the sheet's last row as at an empty name: a sheet
  // named down to its end is read, not failed.
  if (row < 1 || row > static_cast<int>(XLS_MAX_ROWS)) return E_WIQ_FAIL;
  return Guarded(m_bFailed, [&]() {
    CSheetWorksheet& sheet = m_Worksheets->Item(m_nGroupSheet);
    const std::string r = std::to_string(row);
    std::string name, guidText;
    if (!sheet.Range("A" + r).Value().ToText(name) || name.empty()) return E_WIQ_FAIL;
    if (!sheet.Range("B" + r).Value().ToText(guidText)) guidText.clear();
    group = CWaypointGroup(false);
    group.SetName(Utf8ToCp1252(name, NAME_CHARS).c_str());
    // Identity 0 means "none" elsewhere: an empty or unreadable identity
    // gives the group a new one.
    WiqGUID guid = ParseGUIDText(Utf8ToCp1252(guidText));
    if (guid == WiqGUID()) guid = NewIdentity();
    group.SetGUID(guid);
    return S_WIQ_OK;
  });
}

WIQRESULT CWPExcelFile::ReadFirstWaypoint(CWaypoint& waypoint, char* pGroupName,
                                          WAYPOINT_NAME_LIST_T* pMissingFields) {
  m_nWaypointRow = FIRST_WAYPOINT_ROW;
  if (FindNextWaypointRow() != S_WIQ_OK) return E_WIQ_FAIL;
  return ReadWaypointRow(m_nWaypointRow, waypoint, pGroupName, pMissingFields);
}

WIQRESULT CWPExcelFile::ReadNextWaypoint(CWaypoint& waypoint, char* pGroupName,
                                         WAYPOINT_NAME_LIST_T* pMissingFields) {
  ++m_nWaypointRow;
  if (FindNextWaypointRow() != S_WIQ_OK) return E_WIQ_FAIL;
  return ReadWaypointRow(m_nWaypointRow, waypoint, pGroupName, pMissingFields);
}

WIQRESULT CWPExcelFile::FindNextWaypointRow() {
  while (m_nWaypointRow <= LAST_WAYPOINT_ROW && !m_bFailed) {
    if (RowHasName(m_nWaypointRow)) return S_WIQ_OK;
    ++m_nWaypointRow;
  }
  return E_WIQ_FAIL;
}

bool CWPExcelFile::RowHasName(int row) {
  if (!m_Worksheet || m_bFailed) return false;
  bool has = false;
  Guarded(m_bFailed, [&]() {
    // Only the name cell: most rows of a sheet have none, and a named row
    // is read whole next.
    const CSheetValue name =
        m_Worksheet->Range(std::string(1, GetColumnLetter(COLUMN_NAME)) + std::to_string(row))
            .Value();
    std::string text;
    has = name.ToText(text) && !Utf8ToCp1252(text).empty();
    return S_WIQ_OK;
  });
  return has;
}

WIQRESULT CWPExcelFile::ReadWaypointRow(int row, CWaypoint& waypoint, char* pGroupName,
                                        WAYPOINT_NAME_LIST_T* pMissingFields) {
  if (!m_Worksheet || m_bFailed) return E_WIQ_FAIL;
  return Guarded(m_bFailed, [&]() {
    ReadWaypointCells(row, waypoint, pGroupName, pMissingFields);
    return S_WIQ_OK;
  });
}

namespace {
// Degrees and minutes of one coordinate as the cells give them: degrees
// outside 0..limit and minutes outside 0..60 (or not a number) count as 0.
// The minutes are rounded to the nearest thousandth (the cell holds a binary
// number a trace below or above its decimal value); 59.9996 minutes are the
// next degree. A value past the limit (90 degrees 30 minutes) is the limit
// itself. The result is the nearest 1e-7 degree.
int32_t CoordinateOf(int degrees, double minutes, bool negative, int limit) {
  if (degrees < 0 || degrees > limit) degrees = 0;
  if (!(minutes >= 0.0 && minutes < 60.0)) minutes = 0.0;
  int thousandths = static_cast<int>(std::round(minutes * 1000.0));
  if (thousandths == 60000) {
    ++degrees;
    thousandths = 0;
  }
  if (degrees >= limit) {
    degrees = limit;
    thousandths = 0;
  }
  // One thousandth of a minute is 10^7 / 60000 = 500 / 3 units of 1e-7
  // degree: the nearest unit is found in integers, so a typed 0.009 minutes
  // is exactly 1500 units (in doubles it comes out a trace below, and the
  // truncating convertor would store 1499). A third never ties.
  const int64_t units =
      static_cast<int64_t>(degrees) * 10000000 + (static_cast<int64_t>(thousandths) * 1000 + 3) / 6;
  return static_cast<int32_t>(negative ? -units : units);
}
}  // namespace

void CWPExcelFile::ReadWaypointCells(int row, CWaypoint& waypoint, char* pGroupName,
                                     WAYPOINT_NAME_LIST_T* pMissingFields) {
  waypoint = CWaypoint(false);
  if (pGroupName) pGroupName[0] = '\0';

  // A row with an empty symbol or position field is reported by the whole
  // text of its name and read all the same, with defaults.
  for (int id = COLUMN_SYMBOL; id <= COLUMN_LONG_HEMISPHERE; ++id)
    if (IsCellEmpty(id, row)) {
      AddReportName(pMissingFields, ReadCellText(COLUMN_NAME, row));
      break;
    }

  const std::string guidText = ReadCellText(COLUMN_GUID, row);
  WiqGUID guid = guidText.empty() ? WiqGUID() : ParseGUIDText(guidText);
  if (guid == WiqGUID()) guid = NewIdentity();  // 0 is no identity
  waypoint.SetGUID(guid);
  waypoint.SetName(ReadCellText(COLUMN_NAME, row, NAME_CHARS).c_str());

  const std::string symbol = ReadCellText(COLUMN_SYMBOL, row);
  for (int i = 0; i < WAYPOINT_SYMBOL_COUNT; ++i)
    if (symbol == WaypointSymbolNames[i]) {
      waypoint.SetSymbol(static_cast<uint8_t>(i));
      break;
    }

  const int32_t latitude =
      CoordinateOf(ReadCellInt(COLUMN_LAT_DEGREES, row), ReadCellFloat(COLUMN_LAT_MINUTES, row),
                   ReadCellText(COLUMN_LAT_HEMISPHERE, row) == "S", 90);
  const int32_t longitude =
      CoordinateOf(ReadCellInt(COLUMN_LONG_DEGREES, row), ReadCellFloat(COLUMN_LONG_MINUTES, row),
                   ReadCellText(COLUMN_LONG_HEMISPHERE, row) == "W", 180);
  waypoint.SetLatLong(latitude, longitude);

  // Hundredths of a kelvin and centimetres, each rounded to the nearest
  // unit as the minutes are; a value the field cannot hold leaves the
  // waypoint without it.
  const double temperature = ReadCellFloat(COLUMN_TEMPERATURE, row);
  const double kelvin = std::round(temperature * 100.0 + KELVIN_OFFSET);
  if (temperature != 0.0 && kelvin >= 0.0 && kelvin < WAYPOINT_NO_TEMPERATURE)
    waypoint.SetTemperature(static_cast<uint16_t>(kelvin));
  else
    waypoint.ClearTemperature();
  const double depth = ReadCellFloat(COLUMN_DEPTH, row);
  const double centimetres = std::round(depth * 100.0);
  if (depth != 0.0 && centimetres >= 0.0 && centimetres <= 2147483647.0)
    waypoint.SetDepth(static_cast<int32_t>(centimetres));
  else
    waypoint.ClearDepth();

  // The time of day is rounded to the nearest second; one that rounds to
  // 24:00:00 is 00:00:00 of the next day, so it moves the row's date on.
  double ole = 0.0;
  SHEET_DATE_TIME_T parts, whole;
  bool bNextDay = false;
  if (ReadCellDateTime(COLUMN_TIME, row, ole) && ole != 0.0 && OleDateToParts(ole, parts)) {
    bNextDay = OleDateToParts(std::trunc(ole), whole) &&
               (whole.year != parts.year || whole.month != parts.month || whole.day != parts.day);
    HOURS_MINUTES_SECONDS_STRUCT_T hms{};
    hms.hours = static_cast<uint8_t>(parts.hour);
    hms.minutes = static_cast<uint8_t>(parts.minute);
    hms.seconds = static_cast<uint8_t>(parts.second);
    uint32_t seconds = 0;
    if (ConvertDBValue(DATA_BASE_TYPE_IDS::HOURS_MINUTES_SECONDS, &hms, DATA_BASE_TYPE_IDS::SECONDS,
                       &seconds) == S_WIQ_OK)
      waypoint.SetTime(seconds);
  }
  if (ReadCellDateTime(COLUMN_DATE, row, ole) && ole != 0.0 && OleDateToParts(ole, parts)) {
    YEAR_DAY_MONTH_STRUCT_T ydm{};
    ydm.year = static_cast<uint16_t>(parts.year);
    ydm.month = static_cast<uint8_t>(parts.month);
    ydm.day = static_cast<uint8_t>(parts.day);
    uint16_t date = 0;
    if (ConvertDBValue(DATA_BASE_TYPE_IDS::YEAR_DAY_MONTH, &ydm, DATA_BASE_TYPE_IDS::DATE, &date) ==
        S_WIQ_OK)
      waypoint.SetDate(bNextDay && date < UINT16_MAX ? static_cast<uint16_t>(date + 1) : date);
  }

  waypoint.SetComment(ReadCellText(COLUMN_COMMENT, row, COMMENT_CHARS).c_str());
  if (pGroupName) {
    const std::string group = ReadCellText(COLUMN_GROUP, row, NAME_CHARS);
    std::memcpy(pGroupName, group.c_str(), group.size() + 1);
  }
}
