#include "SheetWorkbook.h"

#include "CompoundFile.h"
#include "SheetApplication.h"
#include "SheetException.h"
#include "WorkbookWriter.h"
#include "XlsReader.h"

namespace {
std::string StyleKey(const XLS_STYLE_T& s) {
  std::string key;
  key.reserve(24 + s.numberFormat.size());
  key += s.bold ? '1' : '0';
  key += s.locked ? '1' : '0';
  key += std::to_string(s.fontColorIndex);
  key += ',';
  key += std::to_string(s.fillColorIndex);
  key += ',';
  key += s.numberFormat;
  return key;
}

constexpr size_t MAX_STYLES = 4000;  // distinct cell formats an Excel 97-2003 workbook can hold
}  // namespace

CSheetWorkbook::CSheetWorkbook(CSheetApplication& app, XLS_WORKBOOK_T data, const std::string& path)
    : m_App(app), m_Data(std::move(data)), m_Worksheets(*this), m_Path(path) {
  if (m_Data.styles.empty()) m_Data.styles.emplace_back();
  m_Data.styles[0] = XLS_STYLE_T();
  for (size_t i = 0; i < m_Data.styles.size(); ++i)
    m_StyleIndex.emplace(StyleKey(m_Data.styles[i]), static_cast<uint32_t>(i));
  for (size_t i = 0; i < m_Data.sheets.size(); ++i)
    m_Sheets.emplace_back(new CSheetWorksheet(*this, i));
}

CSheetWorkbook::~CSheetWorkbook() = default;

void CSheetWorkbook::CheckOpen() const {
  if (m_bClosed) throw CSheetException("the workbook has been closed");
}

CSheetWorksheets& CSheetWorkbook::Worksheets() {
  CheckOpen();
  return m_Worksheets;
}

uint32_t CSheetWorkbook::InternStyle(const XLS_STYLE_T& style) {
  const std::string key = StyleKey(style);
  auto it = m_StyleIndex.find(key);
  if (it != m_StyleIndex.end()) return it->second;
  if (m_Data.styles.size() >= MAX_STYLES) throw CSheetException("too many different cell formats");
  const uint32_t index = static_cast<uint32_t>(m_Data.styles.size());
  m_Data.styles.push_back(style);
  m_StyleIndex.emplace(key, index);
  return index;
}

const std::string& CSheetWorkbook::UserName() const { return m_App.UserName(); }

void CSheetWorkbook::SaveAs(const std::string& filename) {
  CheckOpen();
  if (m_bFromFile) throw CSheetException("saving a workbook opened from a file is not supported");
  if (filename.empty()) throw CSheetException("no file name given to save the workbook under");
  SaveWorkbookFile(filename, BuildWorkbookStream(m_Data));
  m_Path = filename;
}

void CSheetWorkbook::Save() {
  CheckOpen();
  if (m_Path.empty()) throw CSheetException("the workbook has no file name yet");
  SaveAs(m_Path);
}

void CSheetWorkbook::Close(bool saveChanges, const std::string& filename) {
  CheckOpen();
  if (saveChanges && m_bFromFile)
    throw CSheetException("saving a workbook opened from a file is not supported");
  if (saveChanges) SaveAs(filename.empty() ? m_Path : filename);
  m_bClosed = true;
}

// ---------------------------------------------------------------- workbooks

CSheetWorkbook& CSheetWorkbooks::Add() {
  XLS_WORKBOOK_T data;
  for (int i = 1; i <= 3; ++i) {
    XLS_SHEET_T sheet;
    sheet.name = "Sheet" + std::to_string(i);
    data.sheets.push_back(std::move(sheet));
  }
  m_Books.emplace_back(new CSheetWorkbook(m_App, std::move(data), std::string()));
  return *m_Books.back();
}

CSheetWorkbook& CSheetWorkbooks::Open(const std::string& filename,
                                      const std::vector<XLS_SHEET_BOUND_T>* bounds) {
  XLS_WORKBOOK_T data;
  std::string message;
  const XLS_READ_ERROR_T rc = ReadXlsWorkbook(filename, data, message, bounds);
  if (rc != XLS_READ_OK)
    throw CSheetException(message.empty() ? "cannot open " + filename : message);
  if (data.sheets.empty()) throw CSheetException(filename + " holds no worksheet");
  // Whatever the reader left, the model's invariants hold from here on.
  for (XLS_SHEET_T& sheet : data.sheets)
    for (auto& kv : sheet.cells)
      if (kv.second.style >= data.styles.size()) kv.second.style = 0;
  if (data.activeSheet >= data.sheets.size()) data.activeSheet = 0;
  m_Books.emplace_back(new CSheetWorkbook(m_App, std::move(data), filename));
  m_Books.back()->m_bFromFile = true;
  return *m_Books.back();
}

int CSheetWorkbooks::Count() const {
  int n = 0;
  for (const auto& b : m_Books) n += b->IsOpen() ? 1 : 0;
  return n;
}

CSheetWorkbook& CSheetWorkbooks::Item(int index) const {
  int n = 0;
  for (const auto& b : m_Books)
    if (b->IsOpen() && ++n == index) return *b;
  throw CSheetException("there is no workbook " + std::to_string(index));
}

CSheetWorkbook* CSheetWorkbooks::Active() const {
  for (auto it = m_Books.rbegin(); it != m_Books.rend(); ++it)
    if ((*it)->IsOpen()) return it->get();
  return nullptr;
}
