// The waypoint workbook as a real spreadsheet program sees it. The component
// lays out the workbook (the fixture shared with the unit tests), writes two
// waypoint rows and one group row, protects and saves it; LibreOffice then
// opens it headless and converts it to .xlsx, whose XML must show every
// effect; and LibreOffice's own .xls of it must read back through the
// component with the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MiniXml.h"
#include "WaypointWorkbookFixture.h"

using mini_xml::NODE_T;

// Readable values in failure messages.
void PrintTo(const CSheetValue& v, std::ostream* os) {
  static const char* const kinds[] = {"empty", "text", "number", "date-time"};
  *os << kinds[v.Kind() & 3];
  if (v.Kind() == XLS_VALUE_TEXT)
    *os << " \"" << v.Text() << "\"";
  else if (!v.IsEmpty())
    *os << " " << v.Number();
}

namespace {
const char* const PASSWORD = "tulgrovebenty";

// What the workbook must hold, column by column, in the program's terms.
struct EXPECTED_COLUMN_T {
  const char* name;
  const char* description;
  int width;
  const char* type;  // OOXML validation type; nullptr: none
  double minimum, maximum;
  const char* list;  // list validations
  const char* errorTitle;
  const char* message;
  const char* format;  // number format code; nullptr: General
};

const char* const SYMBOL_LIST =
    "X,O,Square,Triangle,Diamond,Diamond 1/4,Anchor,Skull,Restric,B Mark,T "
    "Mark,Mark,Buoy,Sail,Wreck,Martini,"
    "Swim,Caution,Rocks,Tree,Reef,Seaweed,Diverdown,Diverdown2,Fish,Sm Fish,Fish *,Fish **,Fish "
    "***,Sc Fish,"
    "Bill Fish,Dolp,Shark,Lobster,Sp Fisher,Trawler";

const EXPECTED_COLUMN_T COLUMNS[15] = {
    {"Name", "Waypoint Name", 25, "textLength", 1, 16, nullptr, "Name Length Error",
     "Waypoint names must be between 1 and 16 characters long", "@"},
    {"Symbol", "Waypoint Symbol", 12, "list", 0, 0, SYMBOL_LIST, "Symbol Error",
     "Pick a waypoint symbol from the list", nullptr},
    {"Lat Degs", "Waypoint Latitude Degrees", 8, "whole", 0, 79, nullptr, "Latitude Degrees Error",
     "Waypoint latitude degrees must be a whole number between 0 and 79 Degrees", "0"},
    {"Lat Mins", "Waypoint Latitude Minutes", 8, "decimal", 0, 59.99900055, nullptr,
     "Latitude Minutes Error", "Waypoint latitude minutes must be between 0 and 59.999 Minutes",
     "0.000"},
    {"Lat N/S", "Waypoint Latitude Hemisphere", 8, "list", 0, 0, "N,S", "Latitude Hemisphere Error",
     "Waypoint latitude hemisphere must be N or S", nullptr},
    {"Long Degs", "Waypoint Longitude Degrees", 9, "whole", 0, 179, nullptr,
     "Longitude Degrees Error",
     "Waypoint longitude degrees must be a whole number between 0 and 179 Degrees", "0"},
    {"Long Mins", "Waypoint Longitude Minutes", 8, "decimal", 0, 59.99900055, nullptr,
     "Longitude Mintues Error", "Waypoint longitude minutes must be between 0 and 59.999 Minutes",
     "0.000"},
    {"Long E/W", "Waypoint Longitude Hemisphere", 8, "list", 0, 0, "E,W",
     "Longitude Hemisphere Error", "Waypoint longitude hemisphere must be E or W", nullptr},
    {"Temp C", "Waypoint Temperature Celsius", 8, "decimal", -10, 50, nullptr,
     "Water Temperature Celsius Error",
     "Waypoint water temperature must be between -10 and 50 Celsius", "0.000"},
    {"Depth M", "Waypoint Depth Metres", 10, "decimal", 0, 10000, nullptr, "Depth Metres Error",
     "Waypoint depth must be between 0 and 10000 metres", "0.000"},
    {"Time", "Time Waypoint Was Last Edited", 8, "time", 0, 86399.0 / 86400.0, nullptr,
     "Time Error", "Time must be entered as HH:MM:SS", "h:mm:ss"},
    {"Date", "Date Waypoint Was Last Edited", 10, "date", 36526, 73050, nullptr, "Date Error",
     "Date must be entered in standard format", "m/d/yy"},
    {"Comment", "Waypoint Comment", 46, "textLength", 0, 32, nullptr, "Comment Length Error",
     "Waypoint comments must be between 0 and 32 characters long", "@"},
    {"Group", "Group Name", 20, "textLength", 0, 16, nullptr, "Group Length Error",
     "Group names must be between 0 and 16 characters long", "@"},
    {"GUID", "GUID", 10, nullptr, 0, 0, nullptr, "", "", nullptr},
};

double Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return waypoint_fixture::Ole(y, mo, d, h, mi, s);
}

// Two waypoints as the workbook writer fills them: one with every field,
// one without temperature, depth, time and date.
std::vector<CSheetValue> FirstWaypoint() {
  return {"Harbour Entrance",
          "Buoy",
          50,
          static_cast<double>(30.123f),
          "N",
          1,
          static_cast<double>(5.5f),
          "W",
          static_cast<double>(12.7f),
          static_cast<double>(3.25f),
          CSheetValue::DateTime(Ole(1899, 12, 30, 13, 45, 30)),
          CSheetValue::DateTime(Ole(2021, 6, 15)),
          "North mole light",
          "Reef Group",
          "FFFFFFFE0000002A"};
}
std::vector<CSheetValue> SecondWaypoint() {
  return {"Wreck Site",
          "Wreck",
          0,
          0.0,
          "S",
          179,
          static_cast<double>(59.999f),
          "E",
          "",
          "",
          "",
          "",
          "",
          "My Waypoints",
          "FFFFFFFE0000002B"};
}
const char* const GROUP_NAME = "Reef Group";
const char* const GROUP_GUID = "FFFFFFFE00000001";

// The protection hash of the file format, computed here independently.
uint16_t PasswordHash(const std::string& password) {
  uint16_t h = 0;
  for (auto it = password.rbegin(); it != password.rend(); ++it) {
    h = static_cast<uint16_t>(((h >> 14) & 1) | ((h << 1) & 0x7FFF));
    h ^= static_cast<uint8_t>(*it);
  }
  h = static_cast<uint16_t>(((h >> 14) & 1) | ((h << 1) & 0x7FFF));
  h ^= static_cast<uint16_t>(password.size());
  h ^= 0xCE4B;
  return h;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsTrue(const std::string& v) { return v == "true" || v == "1"; }

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

std::string Column(int i) { return std::string(1, static_cast<char>('A' + i)); }

std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool OnPath(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// LibreOffice converts `file` into `outDir` with the given filter name; a
// fresh profile folder per run keeps runs apart.
bool Convert(const std::string& dir, const std::string& file, const std::string& to,
             const std::string& outDir) {
  static int run = 0;
  const std::string profile = dir + "/profile" + std::to_string(++run);
  const std::string cmd =
      "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" + profile +
      " --convert-to " + to + " --outdir '" + outDir + "' '" + file + "' >'" + dir +
      "/soffice.log' 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class SheetInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("soffice") || !OnPath("unzip")) {
      s_Problem = "soffice and unzip must be installed (libreoffice-calc-nogui, unzip)";
      return;
    }
    char tmpl[] = "/tmp/wiq-interop-XXXXXX";
    if (!mkdtemp(tmpl)) {
      s_Problem = "no scratch folder";
      return;
    }
    s_Dir = tmpl;
    s_Ours = s_Dir + "/waypoints.xls";
    try {
      std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
      CSheetWorkbook* book = nullptr;
      waypoint_fixture::LayOut(*app, book);
      CSheetWorksheet& ws = book->Worksheets().Item(1);
      waypoint_fixture::WriteWaypoint(ws, 2, FirstWaypoint());
      waypoint_fixture::WriteWaypoint(ws, 3, SecondWaypoint());
      waypoint_fixture::WriteGroup(*book, 1, GROUP_NAME, GROUP_GUID);
      waypoint_fixture::Protect(*book, PASSWORD);
      book->Close(true, s_Ours);
    } catch (const std::exception& e) {
      s_Problem = std::string("laying out the workbook failed: ") + e.what();
      return;
    }
    if (!Convert(s_Dir, s_Ours, "xlsx", s_Dir + "/xlsx") ||
        !Convert(s_Dir, s_Ours, "xls", s_Dir + "/xls")) {
      s_Problem = "LibreOffice could not convert the workbook; see " + s_Dir + "/soffice.log";
      return;
    }
    s_Xlsx = s_Dir + "/xlsx/waypoints.xlsx";
    s_Resaved = s_Dir + "/xls/waypoints.xls";
  }
  static void TearDownTestSuite() {
    if (!s_Dir.empty() && !::testing::UnitTest::GetInstance()->Failed())
      std::system(("rm -rf '" + s_Dir + "'").c_str());
  }
  void SetUp() override { ASSERT_TRUE(s_Problem.empty()) << s_Problem; }

  static NODE_T Part(const std::string& name) {
    const std::string xml = Capture("unzip -p '" + s_Xlsx + "' '" + name + "'");
    if (xml.empty()) throw std::runtime_error("no part " + name);
    return mini_xml::Parse(xml);
  }
  // The part that a relationship of `fromPart` with the given type points at.
  static std::string Related(const std::string& fromPart, const std::string& typeSuffix,
                             const std::string& id = "") {
    const size_t slash = fromPart.rfind('/');
    const std::string folder = fromPart.substr(0, slash);
    const NODE_T rels = Part(folder + "/_rels/" + fromPart.substr(slash + 1) + ".rels");
    for (const NODE_T* r : rels.All("Relationship")) {
      const std::string type = r->Attr("Type");
      if ((id.empty() && type.size() >= typeSuffix.size() &&
           type.compare(type.size() - typeSuffix.size(), typeSuffix.size(), typeSuffix) == 0) ||
          (!id.empty() && r->Attr("Id") == id)) {
        std::string target = r->Attr("Target");
        std::string base = folder;
        while (target.compare(0, 3, "../") == 0) {
          target = target.substr(3);
          base = base.substr(0, base.rfind('/'));
        }
        return target[0] == '/' ? target.substr(1) : base + "/" + target;
      }
    }
    throw std::runtime_error("no relationship " + typeSuffix + id + " from " + fromPart);
  }
  static std::string SheetPart(int index) {
    const NODE_T book = Part("xl/workbook.xml");
    const std::vector<const NODE_T*> sheets = book.All("sheet");
    return Related("xl/workbook.xml", "", sheets.at(static_cast<size_t>(index))->Attr("r:id"));
  }

  static std::string s_Problem, s_Dir, s_Ours, s_Xlsx, s_Resaved;
};
std::string SheetInterop::s_Problem, SheetInterop::s_Dir, SheetInterop::s_Ours,
    SheetInterop::s_Xlsx, SheetInterop::s_Resaved;

// Cell formats of the package: number format code, font, fill, lock.
struct STYLE_T {
  std::string format;
  bool bold = false;
  std::string fontColor, fillColor, pattern;
  bool locked = true;
};

class CStyles {
 public:
  explicit CStyles(const NODE_T& styles) {
    for (const NODE_T* f : styles.All("numFmt"))
      m_Formats[std::stoi(f->Attr("numFmtId"))] = f->Attr("formatCode");
    const NODE_T* fonts = styles.Find("fonts");
    const NODE_T* fills = styles.Find("fills");
    const NODE_T* xfs = styles.Find("cellXfs");
    if (!fonts || !fills || !xfs) throw std::runtime_error("styles part incomplete");
    for (const NODE_T* x : xfs->All("xf")) {
      STYLE_T s;
      const int fmt = std::stoi(x->Attr("numFmtId", "0"));
      s.format = m_Formats.count(fmt) ? m_Formats[fmt] : BuiltIn(fmt);
      const NODE_T& font = fonts->children.at(std::stoul(x->Attr("fontId", "0")));
      if (const NODE_T* b = font.Find("b"))
        s.bold = b->Attr("val", "true") != "false" && b->Attr("val", "1") != "0";
      if (const NODE_T* c = font.Find("color")) s.fontColor = c->Attr("rgb");
      const NODE_T& fill = fills->children.at(std::stoul(x->Attr("fillId", "0")));
      if (const NODE_T* p = fill.Find("patternFill")) {
        s.pattern = p->Attr("patternType");
        if (const NODE_T* fg = p->Find("fgColor")) s.fillColor = fg->Attr("rgb");
      }
      if (const NODE_T* prot = x->Find("protection"))
        s.locked = IsTrue(prot->Attr("locked", "true"));
      m_Styles.push_back(s);
    }
  }
  const STYLE_T& Of(const NODE_T* cell) const {
    return m_Styles.at(std::stoul(cell ? cell->Attr("s", "0") : "0"));
  }

  // Number format code without a leading locale tag such as "[$-409]".
  static std::string Plain(const std::string& code) {
    if (code.compare(0, 2, "[$") == 0 && code.find(']') != std::string::npos)
      return Lower(code.substr(code.find(']') + 1));
    return Lower(code);
  }

 private:
  static std::string BuiltIn(int id) {
    static const std::map<int, std::string> known = {{0, "General"}, {1, "0"},        {2, "0.00"},
                                                     {14, "m/d/yy"}, {21, "h:mm:ss"}, {49, "@"}};
    auto it = known.find(id);
    return it == known.end() ? "builtin " + std::to_string(id) : it->second;
  }
  std::map<int, std::string> m_Formats;
  std::vector<STYLE_T> m_Styles;
};

// Cells of a sheet part by reference, and its shared strings.
class CSheetCells {
 public:
  CSheetCells(const NODE_T& sheet, const std::vector<std::string>& shared) : m_Shared(shared) {
    for (const NODE_T* c : sheet.All("c")) m_Cells[c->Attr("r")] = c;
  }
  const NODE_T* Cell(const std::string& ref) const {
    auto it = m_Cells.find(ref);
    return it == m_Cells.end() ? nullptr : it->second;
  }
  // "" for a cell without a value.
  std::string Text(const std::string& ref) const {
    const NODE_T* c = Cell(ref);
    if (!c) return "";
    const NODE_T* v = c->Find("v");
    if (c->Attr("t") == "s" && v) return m_Shared.at(std::stoul(v->text));
    if (c->Attr("t") == "inlineStr") return c->AllText();
    return v ? v->text : "";
  }

 private:
  const std::vector<std::string>& m_Shared;
  std::map<std::string, const NODE_T*> m_Cells;
};

std::vector<std::string> SharedStrings(const NODE_T& sst) {
  std::vector<std::string> out;
  for (const NODE_T& si : sst.Find("sst") ? sst.Find("sst")->children : sst.children)
    if (si.name == "si") out.push_back(si.AllText());
  return out;
}
}  // namespace

TEST_F(SheetInterop, SheetsVisibilityAndTabs) {
  const NODE_T book = Part("xl/workbook.xml");
  const std::vector<const NODE_T*> sheets = book.All("sheet");
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0]->Attr("name"), "Waypoints");
  EXPECT_EQ(sheets[1]->Attr("name"), "Groups");
  EXPECT_EQ(sheets[0]->Attr("state", "visible"), "visible");
  EXPECT_EQ(sheets[1]->Attr("state"), "hidden");
  EXPECT_EQ(sheets[2]->Attr("state"), "hidden");
  const NODE_T* view = book.Find("workbookView");
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(IsTrue(view->Attr("showSheetTabs", "true"))) << "sheet tabs hidden";
}

TEST_F(SheetInterop, ColumnsRowsAndProtection) {
  const NODE_T sheet = Part(SheetPart(0));
  const std::vector<const NODE_T*> cols = sheet.All("col");
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(Column(i));
    const NODE_T* col = nullptr;
    for (const NODE_T* c : cols)
      if (std::stoi(c->Attr("min")) <= i + 1 && i + 1 <= std::stoi(c->Attr("max"))) col = c;
    ASSERT_NE(col, nullptr);
    // The program's width counts the cell padding: a little above the characters.
    const double width = std::stod(col->Attr("width"));
    EXPECT_GE(width, COLUMNS[i].width);
    EXPECT_LT(width, COLUMNS[i].width + 1.0);
    EXPECT_EQ(IsTrue(col->Attr("hidden", "false")), i == 14) << "only the GUID column is hidden";
  }

  // Rows 1002 to 65536 hidden, rows 1 to 1001 shown: an explicit row says
  // so itself, the others follow the sheet's default row.
  const NODE_T* format = sheet.Find("sheetFormatPr");
  const bool defaultHidden = format && IsTrue(format->Attr("zeroHeight", "false"));
  std::map<long, bool> explicitRows;
  for (const NODE_T* r : sheet.All("row"))
    explicitRows[std::stol(r->Attr("r"))] = IsTrue(r->Attr("hidden", "false"));
  long wrong = 0, firstWrong = 0;
  for (long r = 1; r <= 65536; ++r) {
    auto it = explicitRows.find(r);
    const bool hidden = it == explicitRows.end() ? defaultHidden : it->second;
    if (hidden != (r >= 1002) && wrong++ == 0) firstWrong = r;
  }
  EXPECT_EQ(wrong, 0) << "first row with the wrong visibility: " << firstWrong;

  const NODE_T* protection = sheet.Find("sheetProtection");
  ASSERT_NE(protection, nullptr);
  EXPECT_TRUE(IsTrue(protection->Attr("sheet")));
  // LibreOffice writes objects="true" scenarios="true" whatever the file
  // says, so those attributes prove nothing here; the OBJPROTECT and
  // SCENPROTECT records themselves are checked in WorkbookWriterTest
  // (OnlyTheWaypointSheetIsProtectedWithThePasswordHash).
  char hash[8];
  std::snprintf(hash, sizeof hash, "%04x", PasswordHash(PASSWORD));
  EXPECT_EQ(Lower(protection->Attr("password")), hash);
}

TEST_F(SheetInterop, HeaderAndBodyCellsCellByCell) {
  const NODE_T sheet = Part(SheetPart(0));
  const CStyles styles(Part("xl/styles.xml"));
  const std::vector<std::string> shared = SharedStrings(Part("xl/sharedStrings.xml"));
  const CSheetCells cells(sheet, shared);
  const std::vector<CSheetValue> rows[2] = {FirstWaypoint(), SecondWaypoint()};

  for (int i = 0; i < 15; ++i) {
    const std::string L = Column(i);
    SCOPED_TRACE(L);
    // Header: the name, bold white on plum (palette colour 54), locked.
    const STYLE_T& head = styles.Of(cells.Cell(L + "1"));
    EXPECT_EQ(cells.Text(L + "1"), COLUMNS[i].name);
    EXPECT_TRUE(head.bold);
    EXPECT_EQ(Lower(head.fontColor), "ffffffff");
    EXPECT_EQ(head.pattern, "solid");
    EXPECT_EQ(Lower(head.fillColor), "ff993366");
    EXPECT_TRUE(head.locked);

    // Body rows 2 to 1001: unlocked, with the column's number format.
    const std::string expectedFormat = COLUMNS[i].format ? Lower(COLUMNS[i].format) : "general";
    int wrongLock = 0, wrongFormat = 0;
    for (int r = 2; r <= 1001; ++r) {
      const STYLE_T& s = styles.Of(cells.Cell(L + std::to_string(r)));
      wrongLock += s.locked ? 1 : 0;
      wrongFormat += CStyles::Plain(s.format) == expectedFormat ? 0 : 1;
    }
    EXPECT_EQ(wrongLock, 0) << "locked body cells";
    EXPECT_EQ(wrongFormat, 0) << "body cells without " << expectedFormat << ", e.g. "
                              << styles.Of(cells.Cell(L + "2")).format;
    EXPECT_TRUE(styles.Of(cells.Cell(L + "1002")).locked) << "below the body the cells stay locked";

    // The two waypoint rows, value by value.
    for (int k = 0; k < 2; ++k) {
      const std::string ref = L + std::to_string(k + 2);
      SCOPED_TRACE(ref);
      const CSheetValue& v = rows[k][static_cast<size_t>(i)];
      const NODE_T* cell = cells.Cell(ref);
      if (v.Kind() == XLS_VALUE_TEXT) {
        EXPECT_EQ(cells.Text(ref), v.Text());
        if (!v.Text().empty()) {
          EXPECT_EQ(cell ? cell->Attr("t") : "", "s");
        }
      } else {
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->Attr("t", "n"), "n");
        // Date-times on or after 1 March 1900 and times of day are
        // the serial numbers themselves.
        EXPECT_TRUE(Near(std::stod(cells.Text(ref)), v.Number()))
            << cells.Text(ref) << " vs " << v.Number();
      }
    }
  }

  // The group row on the hidden Groups sheet.
  const NODE_T groupSheet = Part(SheetPart(1));
  const CSheetCells groups(groupSheet, shared);
  EXPECT_EQ(groups.Text("A1"), GROUP_NAME);
  EXPECT_EQ(groups.Text("B1"), GROUP_GUID);
  EXPECT_EQ(groups.Cell("A2"), nullptr);
}

TEST_F(SheetInterop, HeaderComments) {
  const std::string sheetPart = SheetPart(0);
  const NODE_T comments = Part(Related(sheetPart, "/comments"));
  std::map<std::string, std::string> byCell;
  for (const NODE_T* c : comments.All("comment")) byCell[c->Attr("ref")] = c->AllText();
  EXPECT_EQ(byCell.size(), 15u);
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(byCell[Column(i) + "1"], COLUMNS[i].description) << Column(i);

  // Each note's box is hidden until the pointer rests on the cell.
  const std::string vml =
      Capture("unzip -p '" + s_Xlsx + "' '" + Related(sheetPart, "/vmlDrawing") + "'");
  size_t boxes = 0, hidden = 0;
  for (size_t at = vml.find("<v:shape "); at != std::string::npos;
       at = vml.find("<v:shape ", at + 1)) {
    ++boxes;
    const std::string tag = vml.substr(at, vml.find('>', at) - at);
    hidden += tag.find("visibility:hidden") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(boxes, 15u);
  EXPECT_EQ(hidden, 15u);
}

TEST_F(SheetInterop, ValidationsRuleByRule) {
  const NODE_T sheet = Part(SheetPart(0));
  std::map<std::string, const NODE_T*> bySqref;
  const std::vector<const NODE_T*> rules = sheet.All("dataValidation");
  for (const NODE_T* v : rules) bySqref[v->Attr("sqref")] = v;
  EXPECT_EQ(rules.size(), 14u);
  for (int i = 0; i < 15; ++i) {
    const EXPECTED_COLUMN_T& c = COLUMNS[i];
    const std::string range = Column(i) + "2:" + Column(i) + "1001";
    SCOPED_TRACE(range);
    auto it = bySqref.find(range);
    if (!c.type) {
      EXPECT_EQ(it, bySqref.end()) << "the GUID column has no rule";
      continue;
    }
    ASSERT_NE(it, bySqref.end());
    const NODE_T& v = *it->second;
    EXPECT_EQ(v.Attr("type"), c.type);
    EXPECT_EQ(v.Attr("errorStyle", "stop"), "stop");
    EXPECT_EQ(v.Attr("operator", "between"), "between");
    EXPECT_TRUE(IsTrue(v.Attr("showErrorMessage")));
    EXPECT_TRUE(IsTrue(v.Attr("showInputMessage")));
    EXPECT_EQ(v.Attr("promptTitle"), c.name);
    EXPECT_EQ(v.Attr("prompt"), c.message);
    EXPECT_EQ(v.Attr("errorTitle"), c.errorTitle);
    EXPECT_EQ(v.Attr("error"), c.message);
    const NODE_T* f1 = v.Find("formula1");
    ASSERT_NE(f1, nullptr);
    if (c.list) {
      EXPECT_EQ(f1->text, "\"" + std::string(c.list) + "\"");
      continue;
    }
    const NODE_T* f2 = v.Find("formula2");
    ASSERT_NE(f2, nullptr);
    // The program prints 15 significant digits.
    EXPECT_NEAR(std::stod(f1->text), c.minimum, 1e-12 * std::max(1.0, std::fabs(c.minimum)));
    EXPECT_NEAR(std::stod(f2->text), c.maximum, 1e-9 * std::max(1.0, std::fabs(c.maximum)));
  }
  EXPECT_EQ(std::string(SYMBOL_LIST).size(), 253u);
}

// LibreOffice's own .xls of our workbook reads back through the component
// with every value unchanged.
TEST_F(SheetInterop, ResavedByLibreOfficeReadsBackUnchanged) {
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  CSheetWorkbook& ours = app->Workbooks().Open(s_Ours);
  CSheetWorkbook& theirs = app->Workbooks().Open(s_Resaved);
  ASSERT_EQ(theirs.Worksheets().Count(), 3);
  EXPECT_EQ(theirs.Worksheets().Item(1).Name(), "Waypoints");
  EXPECT_EQ(theirs.Worksheets().Item(2).Name(), "Groups");

  const std::vector<CSheetValue> rows[2] = {FirstWaypoint(), SecondWaypoint()};
  CSheetWorksheet& a = ours.Worksheets().Item(1);
  CSheetWorksheet& b = theirs.Worksheets().Item(1);
  for (int i = 0; i < 15; ++i) {
    const std::string L = Column(i);
    EXPECT_EQ(b.Range(L + "1").Value(), CSheetValue(COLUMNS[i].name)) << L << "1";
    for (int k = 0; k < 2; ++k) {
      const std::string ref = L + std::to_string(k + 2);
      SCOPED_TRACE(ref);
      const CSheetValue written = rows[k][static_cast<size_t>(i)];
      const CSheetValue mine = a.Range(ref).Value();
      const CSheetValue back = b.Range(ref).Value();
      EXPECT_EQ(mine, written) << "our own file reads back as written";
      if (written.Kind() == XLS_VALUE_TEXT && written.Text().empty()) {
        // LibreOffice keeps no cell for the empty text.
        EXPECT_TRUE(back.IsEmpty() || back == written);
      } else
        EXPECT_EQ(back, written);
    }
  }
  EXPECT_TRUE(b.Range("A4").Value().IsEmpty());
  CSheetWorksheet& g = theirs.Worksheets().Item(2);
  EXPECT_EQ(g.Range("A1").Value(), CSheetValue(GROUP_NAME));
  EXPECT_EQ(g.Range("B1").Value(), CSheetValue(GROUP_GUID));
  EXPECT_TRUE(g.Range("A2").Value().IsEmpty());
}
