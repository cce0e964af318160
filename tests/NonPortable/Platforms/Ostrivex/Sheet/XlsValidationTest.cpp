// The DVAL/DV records written for validation rules, read back field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BiffFieldReader.h"
#include "BiffRecords.h"
#include "BiffWriter.h"
#include "SheetException.h"
#include "XlsValidation.h"

using namespace biff_test;

namespace {
const char* const SYMBOLS =
    "X,O,Square,Triangle,Diamond,Diamond 1/4,Anchor,Skull,Restric,B Mark,T "
    "Mark,Mark,Buoy,Sail,Wreck,Martini,"
    "Swim,Caution,Rocks,Tree,Reef,Seaweed,Diverdown,Diverdown2,Fish,Sm Fish,Fish *,Fish **,Fish "
    "***,Sc Fish,"
    "Bill Fish,Dolp,Shark,Lobster,Sp Fisher,Trawler";

// A bound as stored: a number, or the list with its separators made ","
// (`stored` keeps the list's characters as the file holds them).
struct BOUND_T {
  bool present = false;
  bool isList = false;
  double number = 0.0;
  std::u16string list;
  std::u16string stored;
  uint8_t token = 0;
};

BOUND_T ReadBound(CFieldReader& r) {
  BOUND_T b;
  const uint16_t cce = r.U16();
  r.U16();
  if (cce == 0) return b;
  b.present = true;
  b.token = r.U8();
  switch (b.token) {
    case 0x1E:
      b.number = r.U16();
      EXPECT_EQ(cce, 3);
      break;
    case 0x1F:
      b.number = r.Double();
      EXPECT_EQ(cce, 9);
      break;
    case 0x17: {
      b.isList = true;
      b.list = r.Text8();
      b.stored = b.list;
      for (char16_t& c : b.list)
        if (c == 0) c = u',';
      EXPECT_EQ(cce, 3 + b.list.size() * (CBiffWriter::IsCompressible(b.list) ? 1 : 2));
      break;
    }
    default:
      ADD_FAILURE() << "unexpected token " << int(b.token);
      r.Skip(cce - 1u);
  }
  return b;
}

struct DV_T {
  uint32_t flags;
  std::u16string inputTitle, errorTitle, inputMessage, errorMessage;
  BOUND_T first, second;
  uint16_t ranges, firstRow, lastRow, firstCol, lastCol;
};

DV_T ReadDv(const BIFF_RECORD_T& rec) {
  EXPECT_EQ(rec.id, 0x01BE);
  CFieldReader r(rec.data);
  DV_T dv;
  dv.flags = r.U32();
  dv.inputTitle = r.Text16();
  dv.errorTitle = r.Text16();
  dv.inputMessage = r.Text16();
  dv.errorMessage = r.Text16();
  dv.first = ReadBound(r);
  dv.second = ReadBound(r);
  dv.ranges = r.U16();
  dv.firstRow = r.U16();
  dv.lastRow = r.U16();
  dv.firstCol = r.U16();
  dv.lastCol = r.U16();
  EXPECT_EQ(r.Left(), 0u);
  return dv;
}

XLS_VALIDATION_T Rule(int type, const char* f1, const char* f2, uint16_t col) {
  XLS_VALIDATION_T v;
  v.firstRow = 1;
  v.lastRow = 1000;
  v.firstCol = v.lastCol = col;
  v.type = type;
  v.op = 1;
  v.alertStyle = 1;
  v.formula1 = f1;
  v.formula2 = f2;
  v.inputTitle = "Title";
  v.inputMessage = "Input message";
  v.errorTitle = "Error title";
  v.errorMessage = "Error message";
  return v;
}

double Number(const char* text) { return std::stod(text); }
}  // namespace

// The rules of the waypoint sheet: every type, stop, between, both bounds.
TEST(XlsValidationRecords, WaypointRulesKeepTypeBoundsTextsAndRange) {
  struct CASE_T {
    int type;
    const char* formula1;
    const char* formula2;
    uint8_t token1, token2;  // 0x1E integer, 0x1F double, 0x17 list
  };
  const CASE_T cases[] = {
      {6, "1", "16", 0x1E, 0x1E},                  // text length
      {3, SYMBOLS, "", 0x17, 0},                   // the 253-character symbol list
      {1, "0", "79", 0x1E, 0x1E},                  // whole number
      {2, "0", "59.999000549316406", 0x1E, 0x1F},  // decimal, single-precision bound
      {3, "N,S", "", 0x17, 0},                     // short list
      {2, "-10", "50", 0x1F, 0x1E},                // negative bound
      {2, "0", "10000", 0x1E, 0x1E},
      {5, "0", "0.99998842592592596", 0x1E, 0x1F},  // time of day 00:00:00 .. 23:59:59
      {4, "36526", "73050", 0x1E, 0x1F},            // 1 January 2000 .. 31 December 2099
  };
  std::vector<XLS_VALIDATION_T> rules;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    rules.push_back(
        Rule(cases[i].type, cases[i].formula1, cases[i].formula2, static_cast<uint16_t>(i)));

  CBiffWriter w;
  WriteSheetValidations(w, rules);
  const std::vector<BIFF_RECORD_T> recs = SplitRecords(w.Data());
  ASSERT_EQ(recs.size(), rules.size() + 1);

  ASSERT_EQ(recs[0].id, 0x01B2);
  CFieldReader dval(recs[0].data);
  dval.Skip(10);
  EXPECT_EQ(dval.U32(), 0xFFFFFFFFu);
  EXPECT_EQ(dval.U32(), rules.size());

  for (size_t i = 0; i < rules.size(); ++i) {
    SCOPED_TRACE("rule " + std::to_string(i));
    const CASE_T& c = cases[i];
    const DV_T dv = ReadDv(recs[i + 1]);
    EXPECT_EQ(dv.flags & 0x0F, static_cast<uint32_t>(c.type));
    EXPECT_EQ((dv.flags >> 4) & 0x07, 0u) << "alert style stop";
    EXPECT_EQ((dv.flags >> 7) & 1, c.type == 3 ? 1u : 0u) << "literal list";
    EXPECT_EQ((dv.flags >> 8) & 1, 1u) << "blank allowed";
    EXPECT_EQ((dv.flags >> 9) & 1, 0u) << "drop-down shown";
    EXPECT_EQ((dv.flags >> 18) & 1, 1u) << "input message shown";
    EXPECT_EQ((dv.flags >> 19) & 1, 1u) << "error message shown";
    EXPECT_EQ((dv.flags >> 20) & 0x0F, 0u) << "between";
    EXPECT_EQ(dv.inputTitle, U16("Title"));
    EXPECT_EQ(dv.errorTitle, U16("Error title"));
    EXPECT_EQ(dv.inputMessage, U16("Input message"));
    EXPECT_EQ(dv.errorMessage, U16("Error message"));

    ASSERT_TRUE(dv.first.present);
    EXPECT_EQ(dv.first.token, c.token1);
    if (c.type == 3) {
      EXPECT_EQ(dv.first.list, U16(c.formula1));
      // Items are separated by NUL: a reader that takes the list as
      // the file format defines it sees one item for a comma.
      std::u16string expected = U16(c.formula1);
      for (char16_t& ch : expected)
        if (ch == u',') ch = u'\0';
      EXPECT_EQ(dv.first.stored, expected);
      EXPECT_EQ(dv.first.stored.find(u','), std::u16string::npos);
      EXPECT_FALSE(dv.second.present);
    } else {
      EXPECT_EQ(dv.first.number, Number(c.formula1));
      ASSERT_TRUE(dv.second.present);
      EXPECT_EQ(dv.second.token, c.token2);
      EXPECT_EQ(dv.second.number, Number(c.formula2));  // exact: the double itself is stored
    }
    EXPECT_EQ(dv.ranges, 1);
    EXPECT_EQ(dv.firstRow, 1);
    EXPECT_EQ(dv.lastRow, 1000);
    EXPECT_EQ(dv.firstCol, i);
    EXPECT_EQ(dv.lastCol, i);
  }
  EXPECT_EQ(std::string(SYMBOLS).size(), 253u);
}

TEST(XlsValidationRecords, EmptyTextsAreOneNulAndFlagsFollowTheRule) {
  XLS_VALIDATION_T v = Rule(1, "5", "", 2);
  v.op = 7;  // greater or equal: one bound
  v.alertStyle = 2;
  v.inputTitle.clear();
  v.errorTitle.clear();
  v.inputMessage =
      "Tiefe \xC3\xBC"
      "ber 5 \xE2\x82\xAC";  // needs UTF-16
  v.errorMessage.clear();
  v.showInput = false;
  v.ignoreBlank = false;
  XLS_VALIDATION_T list = Rule(3, "a,b", "", 3);
  list.inCellDropdown = false;

  CBiffWriter w;
  WriteSheetValidations(w, {v, list});
  const std::vector<BIFF_RECORD_T> recs = SplitRecords(w.Data());
  ASSERT_EQ(recs.size(), 3u);
  const DV_T dv = ReadDv(recs[1]);
  EXPECT_EQ(dv.inputTitle, std::u16string(1, u'\0'));
  EXPECT_EQ(dv.errorTitle, std::u16string(1, u'\0'));
  EXPECT_EQ(dv.errorMessage, std::u16string(1, u'\0'));
  EXPECT_EQ(dv.inputMessage, CBiffWriter::Utf8ToUtf16(v.inputMessage));
  EXPECT_EQ((dv.flags >> 4) & 0x07, 1u) << "warning";
  EXPECT_EQ((dv.flags >> 8) & 1, 0u);
  EXPECT_EQ((dv.flags >> 18) & 1, 0u);
  EXPECT_EQ((dv.flags >> 20) & 0x0F, 6u);
  EXPECT_TRUE(dv.first.present);
  EXPECT_FALSE(dv.second.present);

  const DV_T dl = ReadDv(recs[2]);
  EXPECT_EQ((dl.flags >> 9) & 1, 1u) << "drop-down suppressed";
  EXPECT_EQ(dl.first.list, U16("a,b"));
}

TEST(XlsValidationRecords, NoRulesWriteNothing) {
  CBiffWriter w;
  WriteSheetValidations(w, {});
  EXPECT_TRUE(w.Data().empty());
}

// Rules the format cannot hold are refused before a byte is written.
TEST(XlsValidationRecords, RefusesRulesTheFileCannotHold) {
  struct CASE_T {
    const char* what;
    XLS_VALIDATION_T rule;
  };
  std::vector<CASE_T> cases;
  auto add = [&](const char* what, auto edit) {
    XLS_VALIDATION_T v = Rule(2, "0", "10", 0);
    edit(v);
    cases.push_back({what, v});
  };
  add("custom formula", [](XLS_VALIDATION_T& v) { v.type = 7; });
  add("operator", [](XLS_VALIDATION_T& v) { v.op = 9; });
  add("alert style", [](XLS_VALIDATION_T& v) { v.alertStyle = 0; });
  add("range", [](XLS_VALIDATION_T& v) { v.firstRow = 5, v.lastRow = 4; });
  add("first bound text", [](XLS_VALIDATION_T& v) { v.formula1 = "ten"; });
  add("first bound missing", [](XLS_VALIDATION_T& v) { v.formula1 = ""; });
  add("second bound missing for between", [](XLS_VALIDATION_T& v) { v.formula2 = ""; });
  add("bound not finite", [](XLS_VALIDATION_T& v) { v.formula2 = "inf"; });
  add("list of 256", [](XLS_VALIDATION_T& v) { v.type = 3, v.formula1 = std::string(256, 'x'); });
  add("list of cells", [](XLS_VALIDATION_T& v) { v.type = 3, v.formula1 = "=$A$1:$A$5"; });
  add("empty list", [](XLS_VALIDATION_T& v) { v.type = 3, v.formula1 = ""; });
  add("title of 33", [](XLS_VALIDATION_T& v) { v.inputTitle = std::string(33, 't'); });
  add("input message of 256", [](XLS_VALIDATION_T& v) { v.inputMessage = std::string(256, 'm'); });
  add("error message of 226", [](XLS_VALIDATION_T& v) { v.errorMessage = std::string(226, 'm'); });

  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    EXPECT_FALSE(CheckXlsValidation(c.rule, problem));
    EXPECT_FALSE(problem.empty());
    CBiffWriter w;
    EXPECT_THROW(WriteSheetValidations(w, {Rule(1, "0", "1", 1), c.rule}), CSheetException);
    EXPECT_TRUE(w.Data().empty());
  }

  // The limits themselves are accepted.
  XLS_VALIDATION_T edge = Rule(3, "", "", 0);
  edge.formula1 = std::string(255, 'x');
  edge.inputTitle = std::string(32, 't');
  edge.inputMessage = std::string(255, 'm');
  edge.errorMessage = std::string(225, 'm');
  std::string problem;
  EXPECT_TRUE(CheckXlsValidation(edge, problem)) << problem;
}
