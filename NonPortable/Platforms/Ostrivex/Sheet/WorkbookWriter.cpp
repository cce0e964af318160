#include "WorkbookWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "BiffWriter.h"
#include "SheetDateTime.h"
#include "SheetException.h"

namespace {
// Record identifiers.
enum : uint16_t {
  BIFF_DIMENSIONS = 0x0200,
  BIFF_BLANK = 0x0201,
  BIFF_NUMBER = 0x0203,
  BIFF_BOF = 0x0809,
  BIFF_EOF = 0x000A,
  BIFF_CALCCOUNT = 0x000C,
  BIFF_CALCMODE = 0x000D,
  BIFF_PRECISION = 0x000E,
  BIFF_REFMODE = 0x000F,
  BIFF_DELTA = 0x0010,
  BIFF_ITERATION = 0x0011,
  BIFF_PROTECT = 0x0012,
  BIFF_PASSWORD = 0x0013,
  BIFF_HEADER = 0x0014,
  BIFF_FOOTER = 0x0015,
  BIFF_WINDOWPROTECT = 0x0019,
  BIFF_SELECTION = 0x001D,
  BIFF_DATEMODE = 0x0022,
  BIFF_PRINTHEADERS = 0x002A,
  BIFF_PRINTGRIDLINES = 0x002B,
  BIFF_FONT = 0x0031,
  BIFF_WINDOW1 = 0x003D,
  BIFF_BACKUP = 0x0040,
  BIFF_CODEPAGE = 0x0042,
  BIFF_DEFCOLWIDTH = 0x0055,
  BIFF_WRITEACCESS = 0x005C,
  BIFF_SAVERECALC = 0x005F,
  BIFF_OBJPROTECT = 0x0063,
  BIFF_COLINFO = 0x007D,
  BIFF_GUTS = 0x0080,
  BIFF_WSBOOL = 0x0081,
  BIFF_GRIDSET = 0x0082,
  BIFF_HCENTER = 0x0083,
  BIFF_VCENTER = 0x0084,
  BIFF_BOUNDSHEET = 0x0085,
  BIFF_COUNTRY = 0x008C,
  BIFF_HIDEOBJ = 0x008D,
  BIFF_FNGROUPCOUNT = 0x009C,
  BIFF_SETUP = 0x00A1,
  BIFF_MULBLANK = 0x00BE,
  BIFF_MMS = 0x00C1,
  BIFF_DBCELL = 0x00D7,
  BIFF_BOOKBOOL = 0x00DA,
  BIFF_SCENPROTECT = 0x00DD,
  BIFF_XF = 0x00E0,
  BIFF_INTERFACEHDR = 0x00E1,
  BIFF_INTERFACEEND = 0x00E2,
  BIFF_LABELSST = 0x00FD,
  BIFF_TABID = 0x013D,
  BIFF_USESELFS = 0x0160,
  BIFF_DSF = 0x0161,
  BIFF_PROT4REV = 0x01AF,
  BIFF_REFRESHALL = 0x01B7,
  BIFF_PROT4REVPASS = 0x01BC,
  BIFF_INDEX = 0x020B,
  BIFF_ROW = 0x0208,
  BIFF_DEFAULTROWHEIGHT = 0x0225,
  BIFF_WINDOW2 = 0x023E,
  BIFF_STYLE = 0x0293,
  BIFF_FORMAT = 0x041E
};

constexpr uint16_t BIFF8_VERSION = 0x0600;
constexpr uint16_t BOF_GLOBALS = 0x0005;
constexpr uint16_t BOF_WORKSHEET = 0x0010;
constexpr uint16_t CODEPAGE_UTF16 = 0x04B0;
constexpr uint16_t DEFAULT_ROW_HEIGHT = 0x00FF;  // twips: 12.75 pt, Arial 10
constexpr uint16_t ICV_AUTO_FONT = 0x7FFF;
constexpr uint16_t ICV_SYSTEM_FORE = 0x40;
constexpr uint16_t ICV_SYSTEM_BACK = 0x41;
constexpr uint16_t FIRST_CUSTOM_FORMAT = 164;
constexpr size_t STANDARD_XF_COUNT = 21;  // 0-14 and 16-20 styles, 15 the default cell
constexpr uint16_t DEFAULT_CELL_XF = 15;
constexpr uint32_t ROWS_PER_BLOCK = 32;

struct BUILTIN_FORMAT_T {
  int index;
  const char* text;
};

// Built-in formats whose meaning does not depend on the reader's locale.
// Locale-dependent ones (14-17, 22: short dates) are written as FORMAT
// records so that the text given is the text shown.
const BUILTIN_FORMAT_T BUILTIN_FORMATS[] = {
    {1, "0"},          {2, "0.00"},        {3, "#,##0"},          {4, "#,##0.00"},
    {9, "0%"},         {10, "0.00%"},      {11, "0.00E+00"},      {12, "# ?/?"},
    {13, "# ?\?/?\?"}, {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"},
    {21, "h:mm:ss"},   {45, "mm:ss"},      {46, "[h]:mm:ss"},     {47, "mm:ss.0"},
    {48, "##0.0E+0"},  {49, "@"},
};

bool IsGeneral(const std::string& f) {
  static const char general[] = "general";
  if (f.size() != sizeof general - 1) return false;
  for (size_t i = 0; i < f.size(); ++i)
    if ((f[i] | 0x20) != general[i]) return false;
  return true;
}

uint16_t PaletteIcv(int colorIndex) { return static_cast<uint16_t>(colorIndex + 7); }

// Everything the globals substream declares and the sheets refer to.
class CWorkbookTables {
 public:
  explicit CWorkbookTables(const XLS_WORKBOOK_T& book);

  uint16_t CellXf(uint32_t style) const {
    return style == 0 ? DEFAULT_CELL_XF : static_cast<uint16_t>(STANDARD_XF_COUNT - 1 + style);
  }
  // The shared-string indexes of the text cells of a sheet, in the order
  // the cell table is walked (row by row, columns in order).
  const std::vector<uint32_t>& SheetStrings(size_t sheet) const { return m_SheetStrings[sheet]; }

  void WriteFonts(CBiffWriter& w) const;
  void WriteFormats(CBiffWriter& w) const;
  void WriteXfs(CBiffWriter& w) const;
  void WriteStrings(CBiffWriter& w) const;

 private:
  struct FONT_T {
    bool bold;
    uint16_t icv;
  };
  uint16_t FontIndex(bool bold, uint16_t icv);
  uint16_t FormatIndex(const std::string& format);

  const XLS_WORKBOOK_T& m_Book;
  std::vector<FONT_T> m_Fonts;  // beyond the four default records
  std::vector<std::pair<uint16_t, std::string>> m_Formats;
  std::vector<uint16_t> m_StyleFont;  // per style
  std::vector<uint16_t> m_StyleFormat;
  std::unordered_map<std::string, uint32_t> m_StringIndex;
  std::vector<std::vector<uint32_t>> m_SheetStrings;
  std::vector<std::u16string> m_Strings;
  uint32_t m_StringReferences = 0;
};

CWorkbookTables::CWorkbookTables(const XLS_WORKBOOK_T& book) : m_Book(book) {
  if (book.styles.empty()) throw CSheetException("workbook without a default style");
  if (book.styles.size() > 4000) throw CSheetException("too many different cell formats");
  for (const XLS_STYLE_T& s : book.styles) {
    const bool colored = s.fontColorIndex >= 1 && s.fontColorIndex <= 56;
    m_StyleFont.push_back(
        FontIndex(s.bold, colored ? PaletteIcv(s.fontColorIndex) : ICV_AUTO_FONT));
    m_StyleFormat.push_back(FormatIndex(s.numberFormat));
  }
  size_t cells = 0;
  for (const XLS_SHEET_T& sheet : book.sheets) cells += sheet.cells.size();
  m_StringIndex.reserve(cells);
  m_SheetStrings.resize(book.sheets.size());
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    std::vector<uint32_t>& indexes = m_SheetStrings[i];
    indexes.reserve(book.sheets[i].cells.size());
    for (const auto& kv : book.sheets[i].cells) {
      if (kv.second.value.kind != XLS_VALUE_TEXT) continue;
      ++m_StringReferences;
      auto inserted =
          m_StringIndex.try_emplace(kv.second.value.text, static_cast<uint32_t>(m_Strings.size()));
      if (inserted.second) m_Strings.push_back(CBiffWriter::Utf8ToUtf16(kv.second.value.text));
      indexes.push_back(inserted.first->second);
    }
  }
}

uint16_t CWorkbookTables::FontIndex(bool bold, uint16_t icv) {
  if (!bold && icv == ICV_AUTO_FONT) return 0;
  for (size_t i = 0; i < m_Fonts.size(); ++i)
    if (m_Fonts[i].bold == bold && m_Fonts[i].icv == icv)
      return static_cast<uint16_t>(5 + i);  // index 4 does not exist in BIFF
  m_Fonts.push_back({bold, icv});
  return static_cast<uint16_t>(5 + m_Fonts.size() - 1);
}

uint16_t CWorkbookTables::FormatIndex(const std::string& format) {
  const int builtin = BuiltInNumberFormat(format);
  if (builtin >= 0) return static_cast<uint16_t>(builtin);
  for (const auto& f : m_Formats)
    if (f.second == format) return f.first;
  if (format.size() > 255) throw CSheetException("number format longer than 255 characters");
  const uint16_t index = static_cast<uint16_t>(FIRST_CUSTOM_FORMAT + m_Formats.size());
  m_Formats.emplace_back(index, format);
  return index;
}

void WriteFontRecord(CBiffWriter& w, bool bold, uint16_t icv) {
  w.BeginRecord(BIFF_FONT);
  w.U16(200);  // 10 pt in twips
  w.U16(0);    // not italic, struck out, outlined or shadowed
  w.U16(icv);
  w.U16(bold ? 700 : 400);  // weight
  w.U16(0);                 // no super/subscript
  w.U8(0);                  // not underlined
  w.U8(2);                  // family: swiss
  w.U8(0);                  // character set: ANSI
  w.U8(0);
  w.ShortXLUnicodeString("Arial");
  w.EndRecord();
}

void CWorkbookTables::WriteFonts(CBiffWriter& w) const {
  for (int i = 0; i < 4; ++i) WriteFontRecord(w, false, ICV_AUTO_FONT);
  for (const FONT_T& f : m_Fonts) WriteFontRecord(w, f.bold, f.icv);
}

void CWorkbookTables::WriteFormats(CBiffWriter& w) const {
  for (const auto& f : m_Formats) {
    w.BeginRecord(BIFF_FORMAT);
    w.U16(f.first);
    w.XLUnicodeString(f.second);
    w.EndRecord();
  }
}

// One XF record. Style XFs (style true) carry the parent index 0xFFF; cell
// XFs point at the Normal style and mark every attribute group as their own,
// so that readers take locking, font and fill from this XF, not from the style.
void WriteXfRecord(CBiffWriter& w, uint16_t font, uint16_t format, bool style, bool locked,
                   uint8_t usedFlags, int fillColorIndex) {
  w.BeginRecord(BIFF_XF);
  w.U16(font);
  w.U16(format);
  uint16_t type = locked ? 0x0001 : 0x0000;
  if (style) type |= 0x0004 | 0xFFF0;
  w.U16(type);
  w.U8(0x20);  // general horizontal alignment, bottom vertical alignment
  w.U8(0);     // no rotation
  w.U8(0);     // no indent, shrink or reading order
  w.U8(usedFlags);
  w.U32(0);  // no borders
  const bool filled = fillColorIndex >= 1 && fillColorIndex <= 56;
  w.U32(filled ? (1u << 26) : 0u);  // fill pattern 1 = solid
  const uint16_t fore = filled ? PaletteIcv(fillColorIndex) : ICV_SYSTEM_FORE;
  const uint16_t back = filled ? ICV_SYSTEM_FORE : ICV_SYSTEM_BACK;
  w.U16(static_cast<uint16_t>((fore & 0x7F) | ((back & 0x7F) << 7)));
  w.EndRecord();
}

void CWorkbookTables::WriteXfs(CBiffWriter& w) const {
  // The standard style XFs every BIFF8 workbook carries.
  WriteXfRecord(w, 0, 0, true, true, 0x00, 0);
  for (int i = 1; i <= 14; ++i)
    WriteXfRecord(w, i <= 2 ? 1 : (i <= 4 ? 2 : 0), 0, true, true, 0xF4, 0);
  WriteXfRecord(w, 0, 0, false, true, 0x00, 0);  // 15: default cell
  static const uint16_t styleFormats[] = {43, 41, 44, 42, 9};
  for (uint16_t f : styleFormats) WriteXfRecord(w, 1, f, true, true, 0xF8, 0);
  for (size_t i = 1; i < m_Book.styles.size(); ++i) {
    const XLS_STYLE_T& s = m_Book.styles[i];
    WriteXfRecord(w, m_StyleFont[i], m_StyleFormat[i], false, s.locked, 0xFC, s.fillColorIndex);
  }
}

void WriteStyleRecords(CBiffWriter& w) {
  // Built-in styles: XF index | 0x8000, built-in style id, outline level.
  static const uint16_t styles[][2] = {{0x8010, 3}, {0x8011, 6}, {0x8012, 4},
                                       {0x8013, 7}, {0x8000, 0}, {0x8014, 5}};
  for (const auto& s : styles) {
    w.BeginRecord(BIFF_STYLE);
    w.U16(s[0]);
    w.U8(static_cast<uint8_t>(s[1]));
    w.U8(0xFF);
    w.EndRecord();
  }
}

void CWorkbookTables::WriteStrings(CBiffWriter& w) const {
  w.WriteSharedStrings(m_Strings, m_StringReferences);
}

void WriteU16Record(CBiffWriter& w, uint16_t id, uint16_t v) {
  w.BeginRecord(id);
  w.U16(v);
  w.EndRecord();
}

void WriteBof(CBiffWriter& w, uint16_t type) {
  w.BeginRecord(BIFF_BOF);
  w.U16(BIFF8_VERSION);
  w.U16(type);
  w.U16(0x0DBB);  // build
  w.U16(0x07CC);  // year
  w.U32(0x00000000);
  w.U32(0x00000006);  // lowest BIFF version that can read all records: BIFF8
  w.EndRecord();
}

uint16_t FirstVisibleSheet(const XLS_WORKBOOK_T& book) {
  if (book.activeSheet < book.sheets.size() &&
      book.sheets[book.activeSheet].visibility == XLS_SHEET_VISIBLE)
    return book.activeSheet;
  for (size_t i = 0; i < book.sheets.size(); ++i)
    if (book.sheets[i].visibility == XLS_SHEET_VISIBLE) return static_cast<uint16_t>(i);
  throw CSheetException("a workbook must have at least one visible sheet");
}

void WriteWindow1(CBiffWriter& w, const XLS_WORKBOOK_T& book, uint16_t activeSheet) {
  w.BeginRecord(BIFF_WINDOW1);
  w.U16(360);    // left, twips
  w.U16(270);    // top
  w.U16(14940);  // width
  w.U16(9150);   // height
  // Horizontal and vertical scroll bars; bit 5 shows the sheet tabs.
  w.U16(static_cast<uint16_t>(0x0018 | (book.displayWorkbookTabs ? 0x0020 : 0)));
  w.U16(activeSheet);
  w.U16(activeSheet);  // first tab shown
  w.U16(1);            // selected tabs
  w.U16(600);          // tab bar to scroll bar ratio, in 1/1000
  w.EndRecord();
}

// ------------------------------------------------------------------ sheets

class CSheetStreamWriter {
 public:
  CSheetStreamWriter(CBiffWriter& w, const CWorkbookTables& tables, const XLS_SHEET_T& sheet,
                     size_t index, bool active)
      : m_W(w), m_Tables(tables), m_Sheet(sheet), m_Index(index), m_bActive(active) {}
  void Write();

 private:
  void WriteGlobals();
  void WriteProtection();
  void WriteColumns();
  void WriteDimensions();
  void WriteCellTable();
  void WriteRow(uint32_t row);
  void WriteRowCells(uint32_t row);
  void WriteWindow();

  CBiffWriter& m_W;
  const CWorkbookTables& m_Tables;
  const XLS_SHEET_T& m_Sheet;
  size_t m_Index;
  bool m_bActive;
  size_t m_IndexRecordPos = 0;
  size_t m_DefColWidthPos = 0;
  std::vector<uint32_t> m_DbCells;
  // Per row, why it needs a ROW record: 1 hidden, 4 shown (against the
  // default), 2 has cells; and the column span of its cells.
  std::vector<uint8_t> m_RowFlags;
  size_t m_NextString = 0;  // into m_Tables.SheetStrings(m_Index)
  uint32_t m_FirstDataRow = 0, m_LastDataRow = 0, m_FirstDataCol = 0, m_LastDataCol = 0;
  bool m_bHasData = false;
  uint32_t m_BlockCount = 0;
  bool m_bRowsHiddenByDefault = false;
  uint32_t m_RowLimit = 0;  // rows from here on need no ROW record
};

void CSheetStreamWriter::Write() {
  m_RowFlags.assign(XLS_MAX_ROWS, 0);
  if (!m_Sheet.hiddenRows.empty()) {
    if (m_Sheet.hiddenRows.size() != XLS_MAX_ROWS)
      throw CSheetException("hidden-row table of the wrong size");
    // When most rows are hidden, DEFAULTROWHEIGHT declares empty rows
    // hidden and ROW records are needed only for the visible ones.
    size_t hidden = 0;
    for (uint32_t r = 0; r < XLS_MAX_ROWS; ++r) hidden += m_Sheet.hiddenRows[r] ? 1 : 0;
    m_bRowsHiddenByDefault = hidden > XLS_MAX_ROWS / 2;
    for (uint32_t r = 0; r < XLS_MAX_ROWS; ++r)
      if ((m_Sheet.hiddenRows[r] != 0) != m_bRowsHiddenByDefault) {
        m_RowFlags[r] = m_Sheet.hiddenRows[r] ? 1 : 4;
        m_RowLimit = r + 1;
      }
  }
  for (const auto& kv : m_Sheet.cells) {
    const uint32_t r = XlsKeyRow(kv.first), c = XlsKeyColumn(kv.first);
    if (r >= XLS_MAX_ROWS) throw CSheetException("cell beyond the last row");
    m_RowFlags[r] |= 2;
    m_RowLimit = std::max(m_RowLimit, r + 1);
    if (!m_bHasData) {
      m_bHasData = true;
      m_FirstDataRow = r;
      m_FirstDataCol = c;
      m_LastDataCol = c;
    }
    m_LastDataRow = r;
    m_FirstDataCol = std::min(m_FirstDataCol, c);
    m_LastDataCol = std::max(m_LastDataCol, c);
  }
  // Blocks past the last row that needs a ROW record hold nothing.
  const uint32_t blocks = (m_RowLimit + ROWS_PER_BLOCK - 1) / ROWS_PER_BLOCK;
  for (uint32_t b = 0; b < blocks; ++b)
    for (uint32_t r = b * ROWS_PER_BLOCK; r < (b + 1) * ROWS_PER_BLOCK; ++r)
      if (m_RowFlags[r]) {
        ++m_BlockCount;
        break;
      }

  WriteBof(m_W, BOF_WORKSHEET);
  // INDEX: filled in once the DBCELL positions are known.
  m_W.BeginRecord(BIFF_INDEX);
  m_W.Zeros(16 + 4 * m_BlockCount);
  m_IndexRecordPos = m_W.EndRecord();
  WriteGlobals();
  WriteProtection();
  WriteColumns();
  WriteDimensions();
  WriteCellTable();
  WriteSheetComments(m_W, m_Index, m_Sheet.comments);
  WriteWindow();
  WriteSheetValidations(m_W, m_Sheet.validations);
  m_W.WriteRecord(BIFF_EOF, nullptr, 0);

  // INDEX payload: reserved, first row, last row + 1, DEFCOLWIDTH position, DBCELL positions.
  size_t p = m_IndexRecordPos + 4;
  m_W.PatchU32(p + 4, m_bHasData ? m_FirstDataRow : 0);
  m_W.PatchU32(p + 8, m_bHasData ? m_LastDataRow + 1 : 0);
  m_W.PatchU32(p + 12, static_cast<uint32_t>(m_DefColWidthPos));
  for (size_t i = 0; i < m_DbCells.size(); ++i) m_W.PatchU32(p + 16 + 4 * i, m_DbCells[i]);
}

void CSheetStreamWriter::WriteGlobals() {
  WriteU16Record(m_W, BIFF_CALCMODE, 1);  // automatic
  WriteU16Record(m_W, BIFF_CALCCOUNT, 100);
  WriteU16Record(m_W, BIFF_REFMODE, 1);  // A1
  WriteU16Record(m_W, BIFF_ITERATION, 0);
  m_W.BeginRecord(BIFF_DELTA);
  m_W.Double(0.001);
  m_W.EndRecord();
  WriteU16Record(m_W, BIFF_SAVERECALC, 1);
  WriteU16Record(m_W, BIFF_PRINTHEADERS, 0);
  WriteU16Record(m_W, BIFF_PRINTGRIDLINES, 0);
  WriteU16Record(m_W, BIFF_GRIDSET, 1);
  m_W.BeginRecord(BIFF_GUTS);
  m_W.Zeros(8);
  m_W.EndRecord();
  m_W.BeginRecord(BIFF_DEFAULTROWHEIGHT);
  m_W.U16(m_bRowsHiddenByDefault ? 0x0002 : 0x0000);  // bit 1: rows without a ROW record are hidden
  m_W.U16(DEFAULT_ROW_HEIGHT);
  m_W.EndRecord();
  WriteU16Record(m_W, BIFF_WSBOOL, 0x04C1);  // show automatic page breaks, outline symbols
  m_W.WriteRecord(BIFF_HEADER, nullptr, 0);
  m_W.WriteRecord(BIFF_FOOTER, nullptr, 0);
  WriteU16Record(m_W, BIFF_HCENTER, 0);
  WriteU16Record(m_W, BIFF_VCENTER, 0);
  m_W.BeginRecord(BIFF_SETUP);
  m_W.U16(0);       // paper size (printer default)
  m_W.U16(100);     // scale
  m_W.U16(1);       // first page number
  m_W.U16(1);       // fit width
  m_W.U16(1);       // fit height
  m_W.U16(0x0006);  // portrait; no printer settings follow
  m_W.U16(0);
  m_W.U16(0);
  m_W.Double(0.5);  // header margin, inches
  m_W.Double(0.5);  // footer margin
  m_W.U16(1);       // copies
  m_W.EndRecord();
}

void CSheetStreamWriter::WriteProtection() {
  const XLS_PROTECTION_T& p = m_Sheet.protection;
  if (!p.enabled && !p.scenarios && !p.drawingObjects) return;
  WriteU16Record(m_W, BIFF_PROTECT, p.enabled ? 1 : 0);
  WriteU16Record(m_W, BIFF_SCENPROTECT, p.scenarios ? 1 : 0);
  WriteU16Record(m_W, BIFF_OBJPROTECT, p.drawingObjects ? 1 : 0);
  WriteU16Record(m_W, BIFF_PASSWORD, p.passwordHash);
}

void CSheetStreamWriter::WriteColumns() {
  m_DefColWidthPos = m_W.Position();
  WriteU16Record(m_W, BIFF_DEFCOLWIDTH, 8);
  if (m_Sheet.columns.empty()) return;
  if (m_Sheet.columns.size() != XLS_MAX_COLUMNS)
    throw CSheetException("column table of the wrong size");
  auto isDefault = [](const XLS_COLUMN_T& c) { return c.width < 0 && !c.hidden && c.style == 0; };
  auto same = [](const XLS_COLUMN_T& a, const XLS_COLUMN_T& b) {
    return a.width == b.width && a.hidden == b.hidden && a.style == b.style;
  };
  for (uint32_t c = 0; c < XLS_MAX_COLUMNS;) {
    const XLS_COLUMN_T& col = m_Sheet.columns[c];
    uint32_t last = c;
    while (last + 1 < XLS_MAX_COLUMNS && same(m_Sheet.columns[last + 1], col)) ++last;
    if (!isDefault(col)) {
      const double width = col.width < 0 ? 8.43 : col.width;
      uint16_t flags = 0;
      if (col.hidden || width == 0) flags |= 0x0001;
      if (col.width >= 0) flags |= 0x0002;  // width set explicitly
      m_W.BeginRecord(BIFF_COLINFO);
      m_W.U16(static_cast<uint16_t>(c));
      m_W.U16(static_cast<uint16_t>(last));
      m_W.U16(ColumnWidthToBiff(width));
      m_W.U16(m_Tables.CellXf(col.style));
      m_W.U16(flags);
      m_W.U16(0);
      m_W.EndRecord();
    }
    c = last + 1;
  }
}

void CSheetStreamWriter::WriteDimensions() {
  m_W.BeginRecord(BIFF_DIMENSIONS);
  m_W.U32(m_bHasData ? m_FirstDataRow : 0);
  m_W.U32(m_bHasData ? m_LastDataRow + 1 : 0);
  m_W.U16(static_cast<uint16_t>(m_bHasData ? m_FirstDataCol : 0));
  m_W.U16(static_cast<uint16_t>(m_bHasData ? m_LastDataCol + 1 : 0));
  m_W.U16(0);
  m_W.EndRecord();
}

void CSheetStreamWriter::WriteRow(uint32_t row) {
  const bool hasCells = (m_RowFlags[row] & 2) != 0;
  m_W.BeginRecord(BIFF_ROW);
  m_W.U16(static_cast<uint16_t>(row));
  const XLS_CELLS_T::ROW_T& cells = m_Sheet.cells.Row(row);
  m_W.U16(static_cast<uint16_t>(hasCells ? XlsKeyColumn(cells.front().first) : 0));
  m_W.U16(static_cast<uint16_t>(hasCells ? XlsKeyColumn(cells.back().first) + 1 : 0));
  m_W.U16(DEFAULT_ROW_HEIGHT);
  m_W.U16(0);
  m_W.U16(0);
  // Low byte: bit 5 hides the row; the high byte is always 1.
  const bool hidden = m_Sheet.hiddenRows.empty() ? false : m_Sheet.hiddenRows[row] != 0;
  m_W.U16(static_cast<uint16_t>(0x0100 | (hidden ? 0x0020 : 0)));
  m_W.U16(DEFAULT_CELL_XF);
  m_W.EndRecord();
}

void CSheetStreamWriter::WriteRowCells(uint32_t row) {
  const XLS_CELLS_T::ROW_T& cells = m_Sheet.cells.Row(row);
  const size_t end = cells.size();
  for (size_t i = 0; i < end;) {
    const uint32_t col = XlsKeyColumn(cells[i].first);
    const XLS_CELL_T& cell = cells[i].second;
    const uint16_t xf = m_Tables.CellXf(cell.style);
    switch (cell.value.kind) {
      case XLS_VALUE_EMPTY: {
        // A run of blank cells in adjacent columns goes into one MULBLANK.
        size_t runEnd = i + 1;
        uint32_t lastCol = col;
        while (runEnd < end && XlsKeyColumn(cells[runEnd].first) == lastCol + 1 &&
               cells[runEnd].second.value.kind == XLS_VALUE_EMPTY) {
          ++lastCol;
          ++runEnd;
        }
        if (lastCol == col) {
          m_W.BeginRecord(BIFF_BLANK);
          m_W.U16(static_cast<uint16_t>(row));
          m_W.U16(static_cast<uint16_t>(col));
          m_W.U16(xf);
          m_W.EndRecord();
        } else {
          m_W.BeginRecord(BIFF_MULBLANK);
          m_W.U16(static_cast<uint16_t>(row));
          m_W.U16(static_cast<uint16_t>(col));
          for (size_t k = i; k < runEnd; ++k) m_W.U16(m_Tables.CellXf(cells[k].second.style));
          m_W.U16(static_cast<uint16_t>(lastCol));
          m_W.EndRecord();
        }
        i = runEnd;
        continue;
      }
      case XLS_VALUE_TEXT:
        m_W.BeginRecord(BIFF_LABELSST);
        m_W.U16(static_cast<uint16_t>(row));
        m_W.U16(static_cast<uint16_t>(col));
        m_W.U16(xf);
        m_W.U32(m_Tables.SheetStrings(m_Index).at(m_NextString++));
        m_W.EndRecord();
        break;
      case XLS_VALUE_NUMBER:
      case XLS_VALUE_DATETIME: {
        double number = cell.value.number;
        if (cell.value.kind == XLS_VALUE_DATETIME && !ExcelSerialFromOle(cell.value.number, number))
          throw CSheetException("date-time value that the workbook cannot hold in " + m_Sheet.name);
        if (!std::isfinite(number))
          throw CSheetException("number that the workbook cannot hold in " + m_Sheet.name);
        m_W.BeginRecord(BIFF_NUMBER);
        m_W.U16(static_cast<uint16_t>(row));
        m_W.U16(static_cast<uint16_t>(col));
        m_W.U16(xf);
        m_W.Double(number);
        m_W.EndRecord();
        break;
      }
      case XLS_VALUE_ERROR:  // a cell cannot be given one (CheckValue)
        break;
    }
    ++i;
  }
}

void CSheetStreamWriter::WriteCellTable() {
  std::vector<size_t> firstCellPos;
  const uint32_t blocks = (m_RowLimit + ROWS_PER_BLOCK - 1) / ROWS_PER_BLOCK;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t first = b * ROWS_PER_BLOCK, limit = first + ROWS_PER_BLOCK;
    bool any = false;
    for (uint32_t r = first; r < limit && !any; ++r) any = m_RowFlags[r] != 0;
    if (!any) continue;
    const size_t firstRowPos = m_W.Position();
    size_t rowRecords = 0;
    for (uint32_t r = first; r < limit; ++r)
      if (m_RowFlags[r]) {
        WriteRow(r);
        ++rowRecords;
      }
    firstCellPos.clear();
    for (uint32_t r = first; r < limit; ++r) {
      if (!m_RowFlags[r]) continue;
      if (m_RowFlags[r] & 2) {
        firstCellPos.push_back(m_W.Position());
        WriteRowCells(r);
      } else
        firstCellPos.push_back(0);
    }
    // DBCELL: back to the first ROW, then each row's first cell relative
    // to the previous one (the first relative to the end of the first ROW).
    const size_t dbCellPos = m_W.Position();
    m_W.BeginRecord(BIFF_DBCELL);
    m_W.U32(static_cast<uint32_t>(dbCellPos - firstRowPos));
    size_t reference = firstRowPos + 20;
    for (size_t i = 0; i < rowRecords; ++i) {
      if (firstCellPos[i] == 0) {
        m_W.U16(0);
        continue;
      }
      m_W.U16(static_cast<uint16_t>(firstCellPos[i] - reference));
      reference = firstCellPos[i];
    }
    m_W.EndRecord();
    m_DbCells.push_back(static_cast<uint32_t>(dbCellPos));
  }
}

void CSheetStreamWriter::WriteWindow() {
  m_W.BeginRecord(BIFF_WINDOW2);
  // Grid lines, headers, zero values, automatic grid colour, outline
  // symbols; the active sheet is also selected and shown.
  m_W.U16(static_cast<uint16_t>(0x00B6 | (m_bActive ? 0x0600 : 0)));
  m_W.U16(0);                // top row
  m_W.U16(0);                // left column
  m_W.U16(ICV_SYSTEM_FORE);  // grid colour
  m_W.U16(0);
  m_W.U16(0);  // page break preview zoom: default
  m_W.U16(0);  // normal zoom: default
  m_W.U32(0);
  m_W.EndRecord();

  m_W.BeginRecord(BIFF_SELECTION);
  m_W.U8(3);   // pane
  m_W.U16(0);  // active cell A1
  m_W.U16(0);
  m_W.U16(0);
  m_W.U16(1);  // one range: A1
  m_W.U16(0);
  m_W.U16(0);
  m_W.U8(0);
  m_W.U8(0);
  m_W.EndRecord();
}
}  // namespace

int BuiltInNumberFormat(const std::string& format) {
  if (IsGeneral(format)) return 0;
  for (const BUILTIN_FORMAT_T& f : BUILTIN_FORMATS)
    if (format == f.text) return f.index;
  return -1;
}

uint16_t ColumnWidthToBiff(double characters) {
  if (!(characters > 0)) return 0;
  const double units = std::floor((characters * 7.0 + 5.0) / 7.0 * 256.0);
  return static_cast<uint16_t>(std::min(units, 65535.0));
}

std::vector<uint8_t> BuildWorkbookStream(const XLS_WORKBOOK_T& book) {
  if (book.sheets.empty()) throw CSheetException("a workbook must have at least one sheet");
  if (book.sheets.size() > 0xFFFF) throw CSheetException("too many sheets");
  const uint16_t activeSheet = FirstVisibleSheet(book);
  CWorkbookTables tables(book);

  CBiffWriter w;
  size_t estimate = 8192;
  for (const XLS_SHEET_T& s : book.sheets) estimate += 4096 + s.cells.size() * 20;
  w.Reserve(estimate);

  WriteBof(w, BOF_GLOBALS);
  WriteU16Record(w, BIFF_INTERFACEHDR, CODEPAGE_UTF16);
  WriteU16Record(w, BIFF_MMS, 0);
  w.WriteRecord(BIFF_INTERFACEEND, nullptr, 0);
  w.BeginRecord(BIFF_WRITEACCESS);
  w.XLUnicodeString("");  // no user name; the record is padded with blanks
  while (w.PayloadSize() < 112) w.U8(' ');
  w.EndRecord();
  WriteU16Record(w, BIFF_CODEPAGE, CODEPAGE_UTF16);
  WriteU16Record(w, BIFF_DSF, 0);
  w.BeginRecord(BIFF_TABID);
  for (size_t i = 0; i < book.sheets.size(); ++i) w.U16(static_cast<uint16_t>(i + 1));
  w.EndRecord();
  WriteU16Record(w, BIFF_FNGROUPCOUNT, 14);
  WriteU16Record(w, BIFF_WINDOWPROTECT, 0);
  WriteU16Record(w, BIFF_PROTECT, 0);
  WriteU16Record(w, BIFF_PASSWORD, 0);
  WriteU16Record(w, BIFF_PROT4REV, 0);
  WriteU16Record(w, BIFF_PROT4REVPASS, 0);
  WriteWindow1(w, book, activeSheet);
  WriteU16Record(w, BIFF_BACKUP, 0);
  WriteU16Record(w, BIFF_HIDEOBJ, 0);
  WriteU16Record(w, BIFF_DATEMODE, 0);  // 1900 date system
  WriteU16Record(w, BIFF_PRECISION, 1);
  WriteU16Record(w, BIFF_REFRESHALL, 0);
  WriteU16Record(w, BIFF_BOOKBOOL, 0);
  tables.WriteFonts(w);
  tables.WriteFormats(w);
  tables.WriteXfs(w);
  WriteStyleRecords(w);
  WriteU16Record(w, BIFF_USESELFS, 1);

  std::vector<size_t> sheetPositions;
  for (const XLS_SHEET_T& s : book.sheets) {
    w.BeginRecord(BIFF_BOUNDSHEET);
    w.U32(0);  // stream position of the sheet's BOF, patched below
    w.U8(s.visibility & 0x03);
    w.U8(0);  // worksheet
    w.ShortXLUnicodeString(s.name);
    sheetPositions.push_back(w.EndRecord() + 4);
  }
  w.BeginRecord(BIFF_COUNTRY);
  w.U16(1);
  w.U16(1);
  w.EndRecord();
  std::vector<size_t> commentsPerSheet;
  for (const XLS_SHEET_T& s : book.sheets) commentsPerSheet.push_back(s.comments.size());
  WriteDrawingGroup(w, commentsPerSheet);
  tables.WriteStrings(w);
  w.WriteRecord(BIFF_EOF, nullptr, 0);

  for (size_t i = 0; i < book.sheets.size(); ++i) {
    if (w.Position() > 0xFFFFFFFFu) throw CSheetException("workbook too large");
    w.PatchU32(sheetPositions[i], static_cast<uint32_t>(w.Position()));
    CSheetStreamWriter(w, tables, book.sheets[i], i, i == activeSheet).Write();
  }
  return w.TakeData();
}
