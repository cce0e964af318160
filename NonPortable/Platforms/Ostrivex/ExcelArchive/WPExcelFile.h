// CWPExcelFile: the waypoint workbook, written and read through the
// spreadsheet component (Sheet.h). One object drives one workbook for one
// archive operation:
//   - CreateForWriting lays out a new workbook: a protected "Waypoints"
//     sheet whose row 1 is the header of 15 columns (A to O, each with a
//     comment, a width, a validation rule and a number format over rows 2 to
//     1001, column O hidden), rows 2 to 1001 editable and rows 1002 on
//     hidden; a hidden "Groups" sheet; a hidden third sheet; no sheet tabs.
//     WriteWaypoint then fills the next waypoint row (from row 2), WriteGroup
//     the next row of the Groups sheet (from row 1), and CloseWorkbook
//     protects the Waypoints sheet with the password setting
//     (WorkbookSettings.h) and saves the workbook as "waypoints.xls" in the
//     current folder, replacing an older one atomically.
//   - OpenForReading opens a workbook; ReadFirstGroup/ReadNextGroup walk the
//     Groups sheet from row 1 to its first row without a name, and
//     ReadFirstWaypoint/ReadNextWaypoint the named rows of the Waypoints
//     sheet from row 2 to 1001. CloseWorkbook closes it unchanged.
// The sheets are those named "Waypoints" and "Groups" (letter case aside);
// when no sheet has one of the names, the sheet at its position (1 waypoints,
// 2 groups). Of a workbook only those two sheets are read, and of them only
// the cells the import uses (A to O of rows 1 to 1001, A and B of Groups).
//
// Text: the store's names and comments are Windows-1252 bytes, the
// component's texts UTF-8; both directions convert here (Cp1252.h). A
// character that the code page cannot hold reads back as "?".
//
// Failures: the component reports a failed call by exception; every
// operation here catches it and returns E_WIQ_FAIL instead, and the object is
// then spoiled: CloseWorkbook saves nothing and returns E_WIQ_FAIL. A save
// that fails returns E_WIQ_FAIL and leaves any older "waypoints.xls" as it
// was. E_WIQ_FAIL also when the component cannot be started.
//
// Values read from cells are untrusted: a number that is not finite, or
// outside the range of the field it goes to, counts as a value that does not
// convert (0), as do texts that hold no number.
//
// Threads: one object is used by one thread at a time (the archive's worker).
#ifndef WIQ_WP_EXCEL_FILE_H
#define WIQ_WP_EXCEL_FILE_H

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Sheet.h"
#include "WiqGUID.h"
#include "WiqResult.h"

class CWaypoint;
class CWaypointGroup;

// The names an import reports (duplicates, rows with missing fields), in
// the store's 8-bit text, kept sorted in ascending byte order without repeats.
typedef std::list<std::string> WAYPOINT_NAME_LIST_T;

// The symbol names, indexed by the waypoint's symbol number.
constexpr int WAYPOINT_SYMBOL_COUNT = 36;
extern const char* const WaypointSymbolNames[WAYPOINT_SYMBOL_COUNT];

// The group-name text of a waypoint that belongs to no group.
constexpr const char* UNGROUPED_GROUP_NAME = "My Waypoints";

// Adds a name to a report list: sorted, repeats dropped.
void AddReportName(WAYPOINT_NAME_LIST_T* pList, const std::string& name);

class CWPExcelFile {
 public:
  struct ValidationDetails {
    bool validate = false;
    int type = 0;         // 1 whole, 2 decimal, 3 list, 4 date, 5 time, 6 text length
    int op = 1;           // 1 between
    CSheetValue minimum;  // Formula1
    CSheetValue maximum;  // Formula2 (empty for a list)
    std::string errorTitle;
    std::string message;  // the input message and the error message
  };
  struct ColumnDetails {
    char letter = 'A';
    std::string name;         // header text and input title
    std::string description;  // the header cell's comment
    int width = 8;
    bool hidden = false;
    ValidationDetails validation;
  };
  // Column ids, which are also their positions (A is 0).
  enum COLUMN_ID_T {
    COLUMN_NAME = 0,
    COLUMN_SYMBOL,
    COLUMN_LAT_DEGREES,
    COLUMN_LAT_MINUTES,
    COLUMN_LAT_HEMISPHERE,
    COLUMN_LONG_DEGREES,
    COLUMN_LONG_MINUTES,
    COLUMN_LONG_HEMISPHERE,
    COLUMN_TEMPERATURE,
    COLUMN_DEPTH,
    COLUMN_TIME,
    COLUMN_DATE,
    COLUMN_COMMENT,
    COLUMN_GROUP,
    COLUMN_GUID,
    COLUMN_COUNT
  };
  static constexpr int FIRST_WAYPOINT_ROW = 2;
  static constexpr int LAST_WAYPOINT_ROW = 1001;

  CWPExcelFile();
  virtual ~CWPExcelFile();
  CWPExcelFile(const CWPExcelFile&) = delete;
  CWPExcelFile& operator=(const CWPExcelFile&) = delete;

  // The column table, walked in ascending id.
  const std::map<int, ColumnDetails>& GetColumns() const { return m_ColumnDetails; }
  int GetColumnIndex(int id) const;
  char GetColumnLetter(int id) const;
  // The 36 symbol names in order, each followed by "," but the last.
  static std::string SymbolList();

  // Writing. The file name is not used: the workbook is always saved as
  // "waypoints.xls" in the current folder.
  WIQRESULT CreateForWriting(const char* pFilename);
  WIQRESULT WriteWaypoint(const CWaypoint& waypoint, const char* pGroupName);
  WIQRESULT WriteGroup(const CWaypointGroup& group);
  // Saves (when written) or closes without saving, releases the component.
  WIQRESULT CloseWorkbook();

  // Reading.
  WIQRESULT OpenForReading(const char* pFilename);
  WIQRESULT ReadFirstGroup(CWaypointGroup& group);
  WIQRESULT ReadNextGroup(CWaypointGroup& group);
  WIQRESULT ReadGroupRow(int row, CWaypointGroup& group);
  // pGroupName receives at most 16 characters and a NUL (17 bytes).
  WIQRESULT ReadFirstWaypoint(CWaypoint& waypoint, char* pGroupName,
                              WAYPOINT_NAME_LIST_T* pMissingFields);
  WIQRESULT ReadNextWaypoint(CWaypoint& waypoint, char* pGroupName,
                             WAYPOINT_NAME_LIST_T* pMissingFields);
  WIQRESULT FindNextWaypointRow();
  bool RowHasName(int row);
  WIQRESULT ReadWaypointRow(int row, CWaypoint& waypoint, char* pGroupName,
                            WAYPOINT_NAME_LIST_T* pMissingFields);

  // Lays the workbook out in a new workbook of app (what CreateForWriting
  // does once the component has started), for code that drives the
  // component itself. Throws CSheetException as the component does.
  void LayOut(CSheetApplication& app, CSheetWorkbook*& pBook);

  // True once a component call has failed: the reads that end a walk with
  // E_WIQ_FAIL then mean a failure, not the end of the rows.
  bool Failed() const { return m_bFailed; }

  // The row the next waypoint goes to or is read from, and the same for
  // the Groups sheet.
  int WaypointRow() const { return m_nWaypointRow; }
  int GroupRow() const { return m_nGroupRow; }

  // Identity text: the four words as "%04X%04X%04X%04X".
  static std::string GUIDText(const WiqGUID& guid);
  // The identity an identity text gives: characters 1-4, 5-8, 9-12 and
  // 13-16 each read as a base-16 number (blanks, a sign and "0x" before the
  // digits are taken; reading stops at the first other character; no
  // digits give 0); only the low 16 bits of each count.
  static WiqGUID ParseGUIDText(const std::string& text);

 private:
  void AddColumn(int id, const char* pName, const char* pDescription, int width, bool hidden,
                 bool validate, int type, int op, const CSheetValue& minimum,
                 const CSheetValue& maximum, const char* pErrorTitle, const char* pMessage);
  bool StartApplication();
  void Release();
  CSheetValue ReadCell(int id, int row);
  std::string ReadCellText(int id, int row, size_t maxBytes = std::string::npos);
  int ReadCellInt(int id, int row);
  // The cell's number in full double precision (0 when it does not convert);
  // rounding it to single precision first could push a value such as
  // 59.99999999 minutes out of its range.
  double ReadCellFloat(int id, int row);
  bool IsCellEmpty(int id, int row);
  bool ReadCellDateTime(int id, int row, double& ole);
  void ReadWaypointCells(int row, CWaypoint& waypoint, char* pGroupName,
                         WAYPOINT_NAME_LIST_T* pMissingFields);

  std::unique_ptr<CSheetApplication> m_pApplication;
  CSheetWorkbooks* m_Workbooks = nullptr;
  CSheetWorkbook* m_Workbook = nullptr;
  CSheetWorksheets* m_Worksheets = nullptr;
  CSheetWorksheet* m_Worksheet = nullptr;
  int m_nGroupSheet = 2;  // the position of the Groups sheet, for reading
  int m_nWaypointRow = FIRST_WAYPOINT_ROW;
  int m_nGroupRow = 1;
  char m_NextColumnLetter = 'A';
  std::map<int, ColumnDetails> m_ColumnDetails;
  char m_Letters[COLUMN_COUNT] = {};  // the letters of the table's ids, for quick look-ups
  bool m_bWriting = false;
  bool m_bFailed = false;  // a component call failed: nothing may be saved
  // The values of the Waypoints row read last: a row's cells are taken
  // from the sheet once.
  int m_nCachedRow = 0;
  std::vector<CSheetValue> m_CachedRow;
};

#endif
