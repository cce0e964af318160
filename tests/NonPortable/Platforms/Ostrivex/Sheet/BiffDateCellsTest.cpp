// Number formats that show dates and times, and the date cells the reader
// sets aside before FreeXL reads a workbook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BiffCheck.h"
#include "BiffRecords.h"
#include "BiffWriter.h"
#include "WorkbookWriter.h"

namespace {
TEST(BiffNumberFormats, DatesAndTimesAreToldFromPlainNumbers) {
  struct CASE_T {
    const char16_t* format;
    BIFF_NUMBER_KIND_T kind;
  };
  const CASE_T cases[] = {
      {u"General", BIFF_PLAIN},
      {u"0.000", BIFF_PLAIN},
      {u"@", BIFF_PLAIN},
      {u"#,##0.00 \"days\"", BIFF_PLAIN},  // quoted letters
      {u"0\\d", BIFF_PLAIN},               // an escaped letter
      {u"[Red]0.00", BIFF_PLAIN},          // a colour
      {u"_(* #,##0_)", BIFF_PLAIN},
      {u"m/d/yy", BIFF_DATE},
      {u"MM/DD/YYYY", BIFF_DATE},
      {u"[$-409]mmmm d, yyyy", BIFF_DATE},
      {u"mmm", BIFF_DATE},  // m alone is the month
      {u"h:mm:ss", BIFF_TIME},
      {u"mm:ss", BIFF_TIME},
      {u"[h]:mm", BIFF_TIME},
      {u"[mm]:ss", BIFF_TIME},
      {u"h AM/PM", BIFF_TIME},
      {u"m/d/yy h:mm", BIFF_DATETIME},
      {u"yyyy-mm-dd hh:mm:ss", BIFF_DATETIME},
      {u"0.00;[Red]d", BIFF_PLAIN},  // only the first section counts
  };
  for (const CASE_T& c : cases)
    EXPECT_EQ(BiffNumberFormatKind(c.format), c.kind)
        << CBiffWriter::Utf16ToUtf8(std::u16string(c.format));
}

XLS_WORKBOOK_T DateBook() {
  XLS_WORKBOOK_T book;
  book.sheets.resize(2);
  book.sheets[0].name = "Waypoints";
  book.sheets[1].name = "Groups";
  XLS_STYLE_T date, time, plain;
  date.numberFormat = "m/d/yy";
  time.numberFormat = "h:mm:ss";
  plain.numberFormat = "0.000";
  book.styles = {XLS_STYLE_T(), date, time, plain};
  auto put = [&](size_t sheet, uint32_t row, uint32_t col, double v, uint32_t style) {
    XLS_CELL_T cell;
    cell.value.kind = XLS_VALUE_NUMBER;
    cell.value.number = v;
    cell.style = style;
    book.sheets[sheet].cells[XlsCellKey(row, col)] = cell;
  };
  put(0, 1, 10, 0.5, 2);
  put(0, 1, 11, 36526, 1);
  put(0, 1, 12, 12.5, 3);
  put(1, 7, 0, 40000, 1);
  return book;
}

TEST(BiffNumberFormats, DateCellsAreListedAndGetAPlainFormat) {
  std::vector<uint8_t> stream = BuildWorkbookStream(DateBook());
  const size_t size = stream.size();
  std::vector<BIFF_DATE_CELL_T> cells;
  bool date1904 = true;
  ASSERT_TRUE(SetDateCellsAside(stream, cells, date1904));
  EXPECT_FALSE(date1904);
  EXPECT_EQ(stream.size(), size);
  EXPECT_EQ(CheckBiffStream(stream.data(), stream.size()), BIFF_CHECK_OK);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].sheet, 0u);
  EXPECT_EQ(cells[0].row, 1);
  EXPECT_EQ(cells[0].col, 10);
  EXPECT_EQ(cells[0].kind, BIFF_TIME);
  EXPECT_EQ(cells[1].col, 11);
  EXPECT_EQ(cells[1].kind, BIFF_DATE);
  EXPECT_EQ(cells[2].sheet, 1u);
  EXPECT_EQ(cells[2].row, 7);
  // Nothing is left to set aside a second time.
  std::vector<BIFF_DATE_CELL_T> again;
  EXPECT_FALSE(SetDateCellsAside(stream, again, date1904));
  EXPECT_TRUE(again.empty());
}

TEST(BiffNumberFormats, The1904DateSystemIsReported) {
  std::vector<uint8_t> stream = BuildWorkbookStream(DateBook());
  const std::vector<BIFF_RECORD_T> records = SplitRecords(stream);
  const std::vector<const BIFF_RECORD_T*> modes = FindRecords(records, 0x0022);
  ASSERT_EQ(modes.size(), 1u);
  stream[modes[0]->offset + 4] = 1;
  std::vector<BIFF_DATE_CELL_T> cells;
  bool date1904 = false;
  ASSERT_TRUE(SetDateCellsAside(stream, cells, date1904));
  EXPECT_TRUE(date1904);
}
}  // namespace
