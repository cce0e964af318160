#include "XlsReader.h"

#include <freexl.h>
#include <gsf/gsf.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "BiffCheck.h"
#include "BiffWriter.h"
#include "SheetDateTime.h"

namespace {
// Closes the FreeXL handle on every path out of the reader. FreeXL wants its
// handle closed even when the open failed half-way.
class CFreeXlHandle {
 public:
  CFreeXlHandle() = default;
  CFreeXlHandle(const CFreeXlHandle&) = delete;
  CFreeXlHandle& operator=(const CFreeXlHandle&) = delete;
  ~CFreeXlHandle() {
    if (m_pHandle) freexl_close(m_pHandle);
  }
  const void** Address() { return &m_pHandle; }
  const void* Get() const { return m_pHandle; }

 private:
  const void* m_pHandle = nullptr;
};

// The largest Workbook stream read (a full BIFF8 sheet of text cells stays
// well below it).
constexpr gsf_off_t MAX_STREAM_BYTES = 256 * 1024 * 1024;

// A temporary file that is removed when the object goes.
class CTempFile {
 public:
  CTempFile() = default;
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;
  ~CTempFile() {
    if (!m_Path.empty()) unlink(m_Path.c_str());
  }
  bool Create() {
    std::string path = std::string(g_get_tmp_dir()) + "/wiq-xls-XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0) return false;
    close(fd);
    m_Path = path;
    return true;
  }
  const std::string& Path() const { return m_Path; }

 private:
  std::string m_Path;
};

template <typename T>
void Release(T*& object) {
  if (object) g_object_unref(object);
  object = nullptr;
}

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// FreeXL trusts the lengths and sector chains it reads. So the workbook is
// first taken apart with libgsf, its Workbook stream checked record by
// record, and FreeXL is given a fresh compound file, written here, that holds
// that stream alone.
XLS_READ_ERROR_T MakeCheckedCopy(const std::string& path, const XLS_READ_BOUNDS_T* bounds,
                                 CTempFile& copy, std::string& emptyText,
                                 std::vector<BIFF_DATE_CELL_T>& dateCells, bool& date1904,
                                 std::vector<BIFF_SET_ASIDE_CELL_T>& setAside,
                                 std::vector<size_t>& textLimits,
                                 std::vector<size_t>& sheetOfWorksheet) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
    return XLS_READ_NOT_FOUND;
  InitGsf();

  GError* error = nullptr;
  GsfInput* file = gsf_input_stdio_new(path.c_str(), &error);
  g_clear_error(&error);
  if (!file) return XLS_READ_NOT_FOUND;
  GsfInfile* ole = gsf_infile_msole_new(file, &error);
  g_clear_error(&error);
  Release(file);
  if (!ole) return XLS_READ_NOT_A_WORKBOOK;

  // BIFF8 keeps its records in "Workbook", BIFF5 in "Book".
  GsfInput* stream = nullptr;
  const char* streamName = nullptr;
  for (const char* wanted : {"Workbook", "Book"}) {
    const int children = gsf_infile_num_children(ole);
    for (int i = 0; i < children && !stream; ++i) {
      const char* name = gsf_infile_name_by_index(ole, i);
      if (name && strcasecmp(name, wanted) == 0) {
        stream = gsf_infile_child_by_index(ole, i);
        streamName = wanted;
      }
    }
    if (stream) break;
  }
  Release(ole);
  if (!stream) return XLS_READ_NOT_A_WORKBOOK;

  const gsf_off_t size = gsf_input_size(stream);
  if (size < 0 || size > MAX_STREAM_BYTES) {
    Release(stream);
    return XLS_READ_DAMAGED;
  }
  if (bounds && static_cast<uint64_t>(size) > XLS_MAX_BOUNDED_STREAM_BYTES) {
    Release(stream);
    return XLS_READ_STREAM_TOO_LARGE;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  size_t done = 0;
  while (done < data.size()) {
    const size_t chunk = std::min<size_t>(data.size() - done, 65536);
    if (!gsf_input_read(stream, chunk, data.data() + done)) {
      Release(stream);
      return XLS_READ_DAMAGED;
    }
    done += chunk;
  }
  Release(stream);

  // With bounds the declared areas are narrowed to them below.
  switch (CheckBiffStream(data.data(), data.size(), bounds == nullptr)) {
    case BIFF_CHECK_OK:
      break;
    case BIFF_CHECK_NOT_BIFF:
      return XLS_READ_NOT_A_WORKBOOK;
    case BIFF_CHECK_ENCRYPTED:
      return XLS_READ_ENCRYPTED;
    case BIFF_CHECK_TOO_LARGE:
      return XLS_READ_TOO_LARGE;
    case BIFF_CHECK_DAMAGED:
    default:
      return XLS_READ_DAMAGED;
  }

  // FreeXL numbers every sheet of the list, charts and macro sheets too; the
  // check's cells are numbered among the worksheets.
  const std::vector<BIFF_SHEET_ENTRY_T> sheetList = BiffSheetList(data);
  sheetOfWorksheet.clear();
  for (size_t i = 0; i < sheetList.size(); ++i)
    if (sheetList[i].worksheet >= 0) sheetOfWorksheet.push_back(i);
  if (bounds) {
    std::vector<std::string> names;
    for (const BIFF_SHEET_ENTRY_T& entry : sheetList)
      names.push_back(CBiffWriter::Utf16ToUtf8(entry.name));
    std::vector<BIFF_SHEET_BOUND_T> sheetBounds(sheetOfWorksheet.size());
    textLimits.assign(names.size(), 0);
    std::vector<bool> picked(names.size(), false);
    for (const XLS_SHEET_BOUND_T& b : *bounds) {
      const int index = XlsPickSheet(names, b);
      if (index < 0) continue;
      const size_t i = static_cast<size_t>(index);
      if (sheetList[i].worksheet < 0) continue;  // a sheet without cells
      BIFF_SHEET_BOUND_T& sheet = sheetBounds[static_cast<size_t>(sheetList[i].worksheet)];
      sheet.rows = std::max(sheet.rows, std::min(b.rows, XLS_MAX_ROWS));
      sheet.columns = std::max(sheet.columns, std::min(b.columns, XLS_MAX_COLUMNS));
      // Of two bounds the longer texts; 0 (whole) wins.
      textLimits[i] = picked[i] && (textLimits[i] == 0 || b.maxTextChars == 0)
                          ? 0
                          : std::max(textLimits[i], b.maxTextChars);
      picked[i] = true;
    }
    RewriteCellTables(data, &sheetBounds, setAside);
  } else {
    RewriteCellTables(data, nullptr, setAside);
  }
  emptyText.clear();
  ReplaceEmptySharedStrings(data, emptyText);
  SetDateCellsAside(data, dateCells, date1904);

  if (!copy.Create()) return XLS_READ_NO_TEMP_COPY;
  GsfOutput* sink = gsf_output_stdio_new(copy.Path().c_str(), &error);
  g_clear_error(&error);
  if (!sink) return XLS_READ_NO_TEMP_COPY;
  GsfOutfile* out = gsf_outfile_msole_new(sink);
  Release(sink);  // the compound file keeps its own reference and closes it
  if (!out) return XLS_READ_NO_TEMP_COPY;
  GsfOutput* child = gsf_outfile_new_child(out, streamName, FALSE);
  bool ok = child && gsf_output_write(child, data.size(), data.data());
  if (child) ok = gsf_output_close(child) && ok;
  Release(child);
  ok = gsf_output_close(GSF_OUTPUT(out)) && ok;
  Release(out);
  return ok ? XLS_READ_OK : XLS_READ_NO_TEMP_COPY;
}

XLS_READ_ERROR_T ErrorOfOpen(int rc) {
  switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
      return XLS_READ_NOT_FOUND;
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return XLS_READ_NOT_A_WORKBOOK;
    case FREEXL_INSUFFICIENT_MEMORY:
      return XLS_READ_NO_MEMORY;
    default:
      return XLS_READ_DAMAGED;
  }
}

XLS_READ_ERROR_T Fail(XLS_READ_ERROR_T error, const std::string& path, XLS_WORKBOOK_T& workbook,
                      std::string& message) {
  workbook = XLS_WORKBOOK_T();
  workbook.sheets.clear();
  switch (error) {
    case XLS_READ_NOT_FOUND:
      message = "The file \"" + path + "\" cannot be found or read.";
      break;
    case XLS_READ_NOT_A_WORKBOOK:
      message = "The file \"" + path + "\" is not an Excel workbook.";
      break;
    case XLS_READ_ENCRYPTED:
      message = "The workbook \"" + path + "\" is protected by a password and cannot be read.";
      break;
    case XLS_READ_NO_MEMORY:
      message = "There is not enough memory to read the workbook \"" + path + "\".";
      break;
    case XLS_READ_NO_TEMP_COPY:
      message = "The workbook \"" + path + "\" cannot be read: no room for a temporary copy.";
      break;
    case XLS_READ_TOO_LARGE:
      message = "The workbook \"" + path +
                "\" is too large to be read: its sheets declare more than " +
                std::to_string(BIFF_MAX_DECLARED_CELLS) + " cells.";
      break;
    case XLS_READ_STREAM_TOO_LARGE:
      message = "The workbook \"" + path +
                "\" is too large to be read: its records take more than " +
                std::to_string(XLS_MAX_BOUNDED_STREAM_BYTES / (1024 * 1024)) + " MB.";
      break;
    case XLS_READ_DAMAGED:
    default:
      message = "The workbook \"" + path + "\" is damaged and cannot be read.";
      break;
  }
  return error;
}

// One FreeXL cell as a value of the component. Dates and times come from
// FreeXL as text to the second; text that does not parse as such stays text
// so that nothing of the cell is lost.
XLS_VALUE_T ValueOfCell(const FreeXL_CellValue& cell) {
  XLS_VALUE_T v;
  switch (cell.type) {
    case FREEXL_CELL_INT:
      v.kind = XLS_VALUE_NUMBER;
      v.number = cell.value.int_value;
      break;
    case FREEXL_CELL_DOUBLE:
      v.kind = XLS_VALUE_NUMBER;
      v.number = cell.value.double_value;
      break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      v.kind = XLS_VALUE_TEXT;
      if (cell.value.text_value) v.text = cell.value.text_value;
      break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME: {
      const std::string text = cell.value.text_value ? cell.value.text_value : "";
      double ole = 0.0;
      if (OleDateFromText(text, ole)) {
        v.kind = XLS_VALUE_DATETIME;
        v.number = ole;
      } else {
        v.kind = XLS_VALUE_TEXT;
        v.text = text;
      }
      break;
    }
    case FREEXL_CELL_NULL:
    default:
      break;
  }
  return v;
}
// Cuts a UTF-8 text to its first `limit` characters (code points).
void CutToCharacters(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (chars++ == limit) {
      text = text.substr(0, i);  // a copy, so that the longer text's room goes too
      return;
    }
  }
}
}  // namespace

int XlsPickSheet(const std::vector<std::string>& names, const XLS_SHEET_BOUND_T& bound) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == bound.name.size() &&
        strncasecmp(names[i].c_str(), bound.name.c_str(), names[i].size()) == 0)
      return static_cast<int>(i);
  if (bound.position >= 1 && static_cast<size_t>(bound.position) <= names.size())
    return bound.position - 1;
  return -1;
}

XLS_READ_ERROR_T ReadXlsWorkbook(const std::string& path, XLS_WORKBOOK_T& workbook,
                                 std::string& message, const XLS_READ_BOUNDS_T* bounds) {
  try {
    CTempFile copy;
    std::string emptyText;                    // what FreeXL is given in place of the text ""
    std::vector<BIFF_DATE_CELL_T> dateCells;  // numbers FreeXL gets without their date format
    bool date1904 = false;
    std::vector<BIFF_SET_ASIDE_CELL_T> setAside;  // errors and empty formula texts
    std::vector<size_t> textLimits;               // of each sheet; 0 or none: whole
    std::vector<size_t> sheetOfWorksheet;         // each worksheet's place among the sheets
    const XLS_READ_ERROR_T checked = MakeCheckedCopy(
        path, bounds, copy, emptyText, dateCells, date1904, setAside, textLimits, sheetOfWorksheet);
    if (checked != XLS_READ_OK) return Fail(checked, path, workbook, message);

    CFreeXlHandle handle;
    const int rc = freexl_open(copy.Path().c_str(), handle.Address());
    if (rc != FREEXL_OK) return Fail(ErrorOfOpen(rc), path, workbook, message);
    // FreeXL can answer success without a workbook.
    if (!handle.Get()) return Fail(XLS_READ_DAMAGED, path, workbook, message);

    unsigned int info = 0;
    if (freexl_get_info(handle.Get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED)
      return Fail(XLS_READ_ENCRYPTED, path, workbook, message);
    unsigned int sheetCount = 0;
    if (freexl_get_info(handle.Get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK ||
        sheetCount == 0 || sheetCount > 0xFFFF)
      return Fail(XLS_READ_DAMAGED, path, workbook, message);

    XLS_WORKBOOK_T result;
    result.sheets.reserve(sheetCount);
    for (unsigned int s = 0; s < sheetCount; ++s) {
      const unsigned short index = static_cast<unsigned short>(s);
      XLS_SHEET_T sheet;
      const char* name = nullptr;
      if (freexl_get_worksheet_name(handle.Get(), index, &name) != FREEXL_OK)
        return Fail(XLS_READ_DAMAGED, path, workbook, message);
      sheet.name = name ? name : "";
      if (freexl_select_active_worksheet(handle.Get(), index) != FREEXL_OK)
        return Fail(XLS_READ_DAMAGED, path, workbook, message);
      unsigned int rows = 0;
      unsigned short columns = 0;
      if (freexl_worksheet_dimensions(handle.Get(), &rows, &columns) != FREEXL_OK)
        return Fail(XLS_READ_DAMAGED, path, workbook, message);
      // The component addresses 65536 rows and 256 columns; FreeXL gives
      // counts (the cells are 0 .. count - 1).
      if (rows > XLS_MAX_ROWS) rows = XLS_MAX_ROWS;
      if (columns > XLS_MAX_COLUMNS) columns = static_cast<unsigned short>(XLS_MAX_COLUMNS);
      for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
          FreeXL_CellValue cell;
          cell.type = FREEXL_CELL_NULL;
          if (freexl_get_cell_value(handle.Get(), r, c, &cell) != FREEXL_OK)
            return Fail(XLS_READ_DAMAGED, path, workbook, message);
          if (cell.type == FREEXL_CELL_NULL) continue;
          XLS_CELL_T stored;
          stored.value = ValueOfCell(cell);
          if (!emptyText.empty() && stored.value.kind == XLS_VALUE_TEXT &&
              stored.value.text == emptyText)
            stored.value.text.clear();
          if (s < textLimits.size() && textLimits[s] && stored.value.kind == XLS_VALUE_TEXT)
            CutToCharacters(stored.value.text, textLimits[s]);
          if (stored.value.kind != XLS_VALUE_EMPTY) sheet.cells.Append(r, c, std::move(stored));
        }
      }
      result.sheets.push_back(std::move(sheet));
    }
    // The numbers whose format shows a date or a time become date-times
    // again, whole (to the fraction of a second the file holds).
    for (const BIFF_DATE_CELL_T& d : dateCells) {
      if (d.sheet >= sheetOfWorksheet.size() || sheetOfWorksheet[d.sheet] >= result.sheets.size())
        continue;
      XLS_CELL_T* cell = result.sheets[sheetOfWorksheet[d.sheet]].cells.Find(d.row, d.col);
      if (!cell || cell->value.kind != XLS_VALUE_NUMBER) continue;
      // The 1904 date system counts from 1 January 1904, serial 1462 of the 1900 one.
      const double serial = cell->value.number + (date1904 ? 1462.0 : 0.0);
      double ole = 0.0;
      if (!OleFromExcelSerial(serial, ole)) continue;  // no date the component can hold
      cell->value.kind = XLS_VALUE_DATETIME;
      cell->value.number = ole;
    }
    // The values FreeXL was not given.
    for (const BIFF_SET_ASIDE_CELL_T& v : setAside) {
      if (v.sheet >= sheetOfWorksheet.size() || sheetOfWorksheet[v.sheet] >= result.sheets.size() ||
          v.col >= XLS_MAX_COLUMNS)
        continue;
      XLS_CELL_T& cell = result.sheets[sheetOfWorksheet[v.sheet]].cells[XlsCellKey(v.row, v.col)];
      cell.value = XLS_VALUE_T();
      cell.value.kind = v.error ? XLS_VALUE_ERROR : XLS_VALUE_TEXT;
      cell.value.number = v.error ? v.code : 0.0;
    }
    workbook = std::move(result);
    message.clear();
    return XLS_READ_OK;
  } catch (const std::bad_alloc&) {
    return Fail(XLS_READ_NO_MEMORY, path, workbook, message);
  }
}
