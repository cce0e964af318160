// The drawing, OBJ, TXO and NOTE records of cell comments, taken apart again:
// container lengths, shape ids against the drawing group, text and cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BiffFieldReader.h"
#include "BiffRecords.h"
#include "BiffWriter.h"
#include "SheetException.h"
#include "XlsComments.h"

using namespace biff_test;

namespace {
constexpr uint16_t MSODRAWING = 0x00EC;
constexpr uint16_t OBJ = 0x005D;
constexpr uint16_t TXO = 0x01B6;
constexpr uint16_t CONTINUE = 0x003C;
constexpr uint16_t NOTE = 0x001C;

struct ART_T {
  uint16_t version, instance, type;
  std::vector<uint8_t> body;  // atoms only
  std::vector<ART_T> children;
};

// Parses drawing records from [pos, end); containers must be filled exactly.
std::vector<ART_T> ParseArt(const std::vector<uint8_t>& d, size_t pos, size_t end) {
  std::vector<ART_T> out;
  while (pos < end) {
    if (pos + 8 > end) throw std::runtime_error("drawing header cut");
    const uint16_t vi = static_cast<uint16_t>(d[pos] | d[pos + 1] << 8);
    ART_T a;
    a.version = vi & 0x0F;
    a.instance = vi >> 4;
    a.type = static_cast<uint16_t>(d[pos + 2] | d[pos + 3] << 8);
    const size_t len = static_cast<size_t>(d[pos + 4]) | static_cast<size_t>(d[pos + 5]) << 8 |
                       static_cast<size_t>(d[pos + 6]) << 16 |
                       static_cast<size_t>(d[pos + 7]) << 24;
    if (pos + 8 + len > end) throw std::runtime_error("drawing record beyond its container");
    if (a.version == 0x0F)
      a.children = ParseArt(d, pos + 8, pos + 8 + len);
    else
      a.body.assign(d.begin() + pos + 8, d.begin() + pos + 8 + len);
    out.push_back(std::move(a));
    pos += 8 + len;
  }
  return out;
}

const ART_T* Find(const std::vector<ART_T>& list, uint16_t type) {
  for (const ART_T& a : list)
    if (a.type == type) return &a;
  return nullptr;
}

struct SHEET_DRAWING_T {
  uint32_t dgid = 0, csp = 0, spidCur = 0;
  std::vector<uint32_t> spids;    // patriarch first
  std::vector<uint16_t> anchors;  // col1,row1,col2,row2 per comment
  std::vector<uint16_t> objIds;
  std::vector<std::u16string> texts;
  std::vector<XLS_COMMENT_T> notes;
  std::vector<uint16_t> noteObjIds;
};

// Reads the records WriteSheetComments wrote, checking their order.
SHEET_DRAWING_T ReadSheet(const std::vector<uint8_t>& stream) {
  SHEET_DRAWING_T s;
  const std::vector<BIFF_RECORD_T> all = SplitRecords(stream);
  struct {
    const std::vector<BIFF_RECORD_T>& list;
    size_t size() const { return list.size(); }
    const BIFF_RECORD_T& operator[](size_t i) const {
      if (i >= list.size()) throw std::runtime_error("records end too early");
      return list[i];
    }
  } recs{all};
  std::vector<uint8_t> drawing;
  size_t i = 0;
  while (i < recs.size() && recs[i].id != NOTE) {
    EXPECT_EQ(recs[i].id, MSODRAWING) << "record " << i;
    drawing.insert(drawing.end(), recs[i].data.begin(), recs[i].data.end());
    ++i;
    EXPECT_EQ(recs[i].id, OBJ);
    CFieldReader obj(recs[i].data);
    EXPECT_EQ(obj.U16(), 0x15);
    EXPECT_EQ(obj.U16(), 0x12);
    EXPECT_EQ(obj.U16(), 0x19) << "a note";
    s.objIds.push_back(obj.U16());
    ++i;
    EXPECT_EQ(recs[i].id, MSODRAWING);
    drawing.insert(drawing.end(), recs[i].data.begin(), recs[i].data.end());
    ++i;
    EXPECT_EQ(recs[i].id, TXO);
    CFieldReader txo(recs[i].data);
    txo.Skip(10);
    const size_t cch = txo.U16();
    const size_t cbRuns = txo.U16();
    ++i;
    std::u16string text;
    while (text.size() < cch) {
      EXPECT_EQ(recs[i].id, CONTINUE);
      CFieldReader part(recs[i].data);
      const bool wide = (part.U8() & 1) != 0;
      text += part.Characters(part.Left() / (wide ? 2 : 1), wide);
      ++i;
    }
    EXPECT_EQ(text.size(), cch);
    s.texts.push_back(text);
    if (cch) {
      EXPECT_EQ(recs[i].id, CONTINUE);
      EXPECT_EQ(recs[i].data.size(), cbRuns);
      CFieldReader runs(recs[i].data);
      runs.Skip(8);
      EXPECT_EQ(runs.U16(), cch) << "the last run ends the text";
      ++i;
    }
  }
  for (; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].id, NOTE);
    CFieldReader n(recs[i].data);
    XLS_COMMENT_T c;
    c.row = n.U16();
    c.col = n.U16();
    EXPECT_EQ(n.U16(), 0) << "hidden until pointed at";
    s.noteObjIds.push_back(n.U16());
    c.author = CBiffWriter::Utf16ToUtf8(n.Text16());
    s.notes.push_back(c);
  }

  // One drawing container, exactly as long as all drawing bytes.
  const std::vector<ART_T> top = ParseArt(drawing, 0, drawing.size());
  EXPECT_EQ(top.size(), 1u);
  if (top.empty() || top[0].type != 0xF002) throw std::runtime_error("no drawing container");
  const ART_T* fdg = Find(top[0].children, 0xF008);
  if (!fdg) throw std::runtime_error("no FDG");
  CFieldReader f(fdg->body);
  s.dgid = fdg->instance;
  s.csp = f.U32();
  s.spidCur = f.U32();
  const ART_T* group = Find(top[0].children, 0xF003);
  if (!group) throw std::runtime_error("no shape group");
  for (const ART_T& sp : group->children) {
    EXPECT_EQ(sp.type, 0xF004);
    const ART_T* fsp = Find(sp.children, 0xF00A);
    if (!fsp) throw std::runtime_error("shape without FSP");
    CFieldReader r(fsp->body);
    s.spids.push_back(r.U32());
    const uint32_t flags = r.U32();
    if (s.spids.size() == 1)
      EXPECT_EQ(flags & 0x5, 0x5u) << "patriarch group";
    else {
      EXPECT_EQ(fsp->instance, 202) << "text box";
      const ART_T* anchor = Find(sp.children, 0xF010);
      if (!anchor) throw std::runtime_error("comment without anchor");
      CFieldReader a(anchor->body);
      a.U16();
      const uint16_t col1 = a.U16();
      a.U16();
      const uint16_t row1 = a.U16();
      a.U16();
      const uint16_t col2 = a.U16();
      a.U16();
      const uint16_t row2 = a.U16();
      s.anchors.insert(s.anchors.end(), {col1, row1, col2, row2});
      EXPECT_NE(Find(sp.children, 0xF011), nullptr);
      EXPECT_NE(Find(sp.children, 0xF00D), nullptr) << "text box record inside the shape";
      EXPECT_NE(Find(sp.children, 0xF00B), nullptr);
    }
  }
  return s;
}

std::vector<XLS_COMMENT_T> HeaderComments() {
  std::vector<XLS_COMMENT_T> v;
  for (uint16_t col = 0; col < 15; ++col)
    v.push_back({0, col, "Column " + std::to_string(col), "Ostrivex"});
  v.push_back(
      {41, 255, "\xE5\x8C\x97 north \xF0\x9F\x8C\x8A and a surrogate pair", "Skipper \xC3\x98"});
  v.push_back({65535, 3, std::string(20000, 'x'), "long"});  // spans several CONTINUE records
  v.push_back({7, 7, "", "A"});
  return v;
}

struct CLUSTER_T {
  uint32_t dgid, used;
};

struct GROUP_T {
  uint32_t spidMax, cidcl, shapes, drawings;
  std::vector<CLUSTER_T> clusters;
};

GROUP_T ReadGroup(const std::vector<uint8_t>& stream) {
  const std::vector<BIFF_RECORD_T> recs = SplitRecords(stream);
  if (recs.size() != 1 || recs[0].id != 0x00EB)
    throw std::runtime_error("one MSODRAWINGGROUP expected");
  const std::vector<ART_T> top = ParseArt(recs[0].data, 0, recs[0].data.size());
  if (top.size() != 1 || top[0].type != 0xF000)
    throw std::runtime_error("no drawing group container");
  const ART_T* fdgg = Find(top[0].children, 0xF006);
  if (!fdgg) throw std::runtime_error("no FDGG");
  CFieldReader r(fdgg->body);
  GROUP_T g;
  g.spidMax = r.U32();
  g.cidcl = r.U32();
  g.shapes = r.U32();
  g.drawings = r.U32();
  for (uint32_t i = 1; i < g.cidcl; ++i) g.clusters.push_back({r.U32(), r.U32()});
  EXPECT_EQ(r.Left(), 0u);
  return g;
}
}  // namespace

TEST(XlsCommentRecords, SheetCommentsRoundTrip) {
  const std::vector<XLS_COMMENT_T> comments = HeaderComments();
  CBiffWriter w;
  WriteSheetComments(w, 0, comments);
  const SHEET_DRAWING_T s = ReadSheet(w.Data());

  ASSERT_EQ(s.notes.size(), comments.size());
  ASSERT_EQ(s.texts.size(), comments.size());
  EXPECT_EQ(s.dgid, 1u);
  EXPECT_EQ(s.csp, comments.size() + 1);
  ASSERT_EQ(s.spids.size(), comments.size() + 1);
  EXPECT_EQ(std::set<uint32_t>(s.spids.begin(), s.spids.end()).size(), s.spids.size())
      << "unique shape ids";
  EXPECT_EQ(s.spidCur, *std::max_element(s.spids.begin(), s.spids.end()));
  EXPECT_EQ(std::set<uint16_t>(s.objIds.begin(), s.objIds.end()).size(), s.objIds.size())
      << "unique object ids";
  for (size_t i = 0; i < comments.size(); ++i) {
    SCOPED_TRACE("comment " + std::to_string(i));
    EXPECT_EQ(s.texts[i], CBiffWriter::Utf8ToUtf16(comments[i].text));
    EXPECT_EQ(s.notes[i].row, comments[i].row);
    EXPECT_EQ(s.notes[i].col, comments[i].col);
    EXPECT_EQ(s.notes[i].author, comments[i].author);
    // The note refers to the object written after its shape.
    EXPECT_EQ(s.noteObjIds[i], s.objIds[i]);
    // The box lies right of its cell and inside the sheet.
    const uint16_t* a = &s.anchors[4 * i];
    EXPECT_LE(a[0], 255);
    EXPECT_LE(a[2], 255);
    EXPECT_LE(a[0], a[2]);
    EXPECT_LE(a[1], a[3]);
    if (comments[i].col < 255) {
      EXPECT_GT(a[0], comments[i].col);
    }
  }
}

// The shape ids a sheet uses must lie in clusters the drawing group gives to
// that sheet's drawing, and below its maximum.
TEST(XlsCommentRecords, DrawingGroupAccountsForEverySheetsShapes) {
  const std::vector<std::vector<size_t>> layouts = {{15}, {0, 3}, {2, 0, 1500}, {1, 1, 1}};
  for (const std::vector<size_t>& counts : layouts) {
    SCOPED_TRACE(::testing::PrintToString(counts));
    CBiffWriter g;
    WriteDrawingGroup(g, counts);
    const GROUP_T group = ReadGroup(g.Data());
    size_t drawings = 0, shapes = 0;
    std::set<uint32_t> dgids;
    for (size_t sheet = 0; sheet < counts.size(); ++sheet) {
      if (counts[sheet] == 0) continue;
      std::vector<XLS_COMMENT_T> comments;
      for (size_t k = 0; k < counts[sheet]; ++k)
        comments.push_back({static_cast<uint16_t>(k), 0, "c", "Ostrivex"});
      CBiffWriter w;
      WriteSheetComments(w, sheet, comments);
      const SHEET_DRAWING_T s = ReadSheet(w.Data());
      ++drawings;
      shapes += s.spids.size();
      EXPECT_TRUE(dgids.insert(s.dgid).second) << "drawing ids differ between sheets";
      std::map<uint32_t, uint32_t> perCluster;
      for (uint32_t spid : s.spids) {
        EXPECT_LT(spid, group.spidMax);
        const uint32_t cluster = spid >> 10;
        ASSERT_GE(cluster, 1u);
        ASSERT_LE(cluster, group.clusters.size());
        EXPECT_EQ(group.clusters[cluster - 1].dgid, s.dgid);
        ++perCluster[cluster];
      }
      for (const auto& pc : perCluster) EXPECT_EQ(group.clusters[pc.first - 1].used, pc.second);
    }
    EXPECT_EQ(group.drawings, drawings);
    EXPECT_EQ(group.shapes, shapes);
  }
}

TEST(XlsCommentRecords, NothingWithoutComments) {
  CBiffWriter w;
  WriteDrawingGroup(w, {});
  WriteDrawingGroup(w, {0, 0, 0});
  WriteSheetComments(w, 0, {});
  EXPECT_TRUE(w.Data().empty());
}

TEST(XlsCommentRecords, RefusesWhatTheFileCannotHold) {
  const XLS_COMMENT_T good{0, 0, "ok", "Ostrivex"};
  // The NOTE record's author has 1 to 54 characters.
  const std::vector<XLS_COMMENT_T> bad = {
      {0, 256, "beyond column IV", "Ostrivex"},
      {0, 0, std::string(32768, 'x'), "Ostrivex"},
      {0, 0, "author too long", std::string(55, 'a')},
      {0, 0, "no author", ""},
  };
  for (const XLS_COMMENT_T& c : bad) {
    std::string problem;
    EXPECT_FALSE(CheckXlsComment(c, problem));
    EXPECT_FALSE(problem.empty());
    CBiffWriter w;
    EXPECT_THROW(WriteSheetComments(w, 0, {good, c}), CSheetException);
    EXPECT_TRUE(w.Data().empty());
  }
  std::string problem;
  EXPECT_TRUE(CheckXlsComment({65535, 255, std::string(32767, 'x'), std::string(54, 'a')}, problem))
      << problem;

  CBiffWriter w;
  EXPECT_THROW(WriteSheetComments(w, XLS_MAX_COMMENT_SHEETS, {good}), CSheetException);
  std::vector<size_t> counts(XLS_MAX_COMMENT_SHEETS + 1, 0);
  counts.back() = 1;
  EXPECT_THROW(WriteDrawingGroup(w, counts), CSheetException);
  EXPECT_TRUE(w.Data().empty());
}
