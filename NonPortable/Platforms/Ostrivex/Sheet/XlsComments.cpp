#include "XlsComments.h"

#include <algorithm>

#include "BiffWriter.h"
#include "SheetException.h"

namespace {
constexpr uint16_t RECORD_NOTE = 0x001C;
constexpr uint16_t RECORD_OBJ = 0x005D;
constexpr uint16_t RECORD_MSODRAWINGGROUP = 0x00EB;
constexpr uint16_t RECORD_MSODRAWING = 0x00EC;
constexpr uint16_t RECORD_TXO = 0x01B6;

// Drawing record types.
constexpr uint16_t ART_DGG_CONTAINER = 0xF000;
constexpr uint16_t ART_DG_CONTAINER = 0xF002;
constexpr uint16_t ART_SPGR_CONTAINER = 0xF003;
constexpr uint16_t ART_SP_CONTAINER = 0xF004;
constexpr uint16_t ART_FDGG = 0xF006;
constexpr uint16_t ART_FDG = 0xF008;
constexpr uint16_t ART_FSPGR = 0xF009;
constexpr uint16_t ART_FSP = 0xF00A;
constexpr uint16_t ART_FOPT = 0xF00B;
constexpr uint16_t ART_CLIENT_TEXTBOX = 0xF00D;
constexpr uint16_t ART_CLIENT_ANCHOR = 0xF010;
constexpr uint16_t ART_CLIENT_DATA = 0xF011;

constexpr uint16_t SHAPE_TEXT_BOX = 202;
constexpr uint32_t FSP_GROUP = 0x001;
constexpr uint32_t FSP_PATRIARCH = 0x004;
constexpr uint32_t FSP_HAVE_ANCHOR = 0x200;
constexpr uint32_t FSP_HAVE_SHAPE_TYPE = 0x800;

constexpr uint32_t CLUSTER_SIZE = 1024;
constexpr uint32_t CLUSTERS_PER_SHEET = 64;  // 65536 shape ids: the patriarch and 65535 comments

// The properties of a comment box: automatic text margins, a light yellow
// fill, a black shadow, and hidden until the pointer rests on the cell.
struct ART_PROPERTY_T {
  uint16_t id;
  uint32_t value;
};
constexpr ART_PROPERTY_T COMMENT_PROPERTIES[] = {
    {0x00BF, 0x00080008},  // text: auto margins
    {0x0181, 0x00E1FFFF},  // fill colour, RGB #FFFFE1
    {0x0183, 0x00E1FFFF},  // fill back colour
    {0x01BF, 0x00100010},  // filled
    {0x0201, 0x00000000},  // shadow colour black
    {0x023F, 0x00030003},  // shadow on
    {0x03BF, 0x00020002},  // hidden
};
constexpr uint32_t COMMENT_PROPERTY_COUNT =
    sizeof COMMENT_PROPERTIES / sizeof COMMENT_PROPERTIES[0];

// Default properties of the drawing group: white fill, black line.
constexpr ART_PROPERTY_T GROUP_PROPERTIES[] = {
    {0x0181, 0x00FFFFFF},
    {0x01C0, 0x00000000},
};
constexpr uint32_t GROUP_PROPERTY_COUNT = sizeof GROUP_PROPERTIES / sizeof GROUP_PROPERTIES[0];

// Sizes of the records of one comment shape (record header 8 bytes each).
constexpr uint32_t FSP_BODY = 8;
constexpr uint32_t COMMENT_FOPT_BODY = 6 * COMMENT_PROPERTY_COUNT;
constexpr uint32_t ANCHOR_BODY = 18;
constexpr uint32_t COMMENT_SP_BODY = (8 + FSP_BODY) + (8 + COMMENT_FOPT_BODY) + (8 + ANCHOR_BODY) +
                                     8 /* client data */ + 8 /* client text box */;
constexpr uint32_t PATRIARCH_SP_BODY = (8 + 16) + (8 + FSP_BODY);

// TXO text is carried in CONTINUE records of at most this many bytes, each
// starting with the flags byte of its characters.
constexpr size_t TXO_CONTINUE_DATA = CBiffWriter::MAX_RECORD_DATA;

// Appends drawing (OfficeArt) records: little-endian, 8-byte headers of
// version, instance, type and body length.
class CArtBuffer {
 public:
  void U16(uint16_t v) {
    m_Bytes.push_back(static_cast<uint8_t>(v));
    m_Bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_Bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Header(uint16_t version, uint16_t instance, uint16_t type, uint32_t length) {
    U16(static_cast<uint16_t>((version & 0x0F) | (instance << 4)));
    U16(type);
    U32(length);
  }
  void Properties(const ART_PROPERTY_T* p, uint32_t count) {
    Header(3, static_cast<uint16_t>(count), ART_FOPT, 6 * count);
    for (uint32_t i = 0; i < count; ++i) {
      U16(p[i].id);
      U32(p[i].value);
    }
  }
  const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
  void Clear() { m_Bytes.clear(); }

 private:
  std::vector<uint8_t> m_Bytes;
};

uint32_t FirstShapeId(size_t sheetIndex) {
  return (static_cast<uint32_t>(sheetIndex) * CLUSTERS_PER_SHEET + 1) * CLUSTER_SIZE;
}

void CheckSheetLimits(size_t sheetIndex, size_t count) {
  if (sheetIndex >= XLS_MAX_COMMENT_SHEETS)
    throw CSheetException("Comments can only be stored on the first 1000 worksheets.");
  if (count > XLS_MAX_SHEET_COMMENTS)
    throw CSheetException("A worksheet holds more than 65535 comments.");
}

// The comment box: right of the cell, about two columns wide and four rows
// high, starting a row above the cell where there is one.
void Anchor(CArtBuffer& a, const XLS_COMMENT_T& c) {
  const uint16_t col1 = static_cast<uint16_t>(std::min<uint32_t>(c.col + 1u, XLS_MAX_COLUMNS - 1));
  const uint16_t col2 = static_cast<uint16_t>(std::min<uint32_t>(c.col + 3u, XLS_MAX_COLUMNS - 1));
  const uint16_t row1 = static_cast<uint16_t>(c.row > 0 ? c.row - 1 : 0);
  const uint16_t row2 = static_cast<uint16_t>(std::min<uint32_t>(row1 + 4u, XLS_MAX_ROWS - 1));
  a.Header(0, 0, ART_CLIENT_ANCHOR, ANCHOR_BODY);
  a.U16(0x0003);  // neither moved nor sized with the cells
  a.U16(col1);
  a.U16(0x000F);
  a.U16(row1);
  a.U16(0x000A);
  a.U16(col2);
  a.U16(0x000F);
  a.U16(row2);
  a.U16(0x0004);
}

void WriteObj(CBiffWriter& w, size_t sheetIndex, uint16_t objectId) {
  w.BeginRecord(RECORD_OBJ);
  // Common object data: a note, locked, printable, filled and lined automatically.
  w.U16(0x0015);
  w.U16(0x0012);
  w.U16(0x0019);
  w.U16(objectId);
  w.U16(0x4011);
  w.Zeros(12);
  // Note data: an identity of the note (unique within the workbook), not shared.
  w.U16(0x000D);
  w.U16(0x0016);
  w.U32(0x57495143);  // arbitrary but fixed prefix
  w.U32(static_cast<uint32_t>(sheetIndex));
  w.U32(objectId);
  w.U32(0);
  w.U16(0);
  w.U32(0);
  // End of the object.
  w.U16(0);
  w.U16(0);
  w.EndRecord();
}

void WriteTxo(CBiffWriter& w, const std::u16string& text) {
  const uint16_t count = static_cast<uint16_t>(text.size());
  w.BeginRecord(RECORD_TXO);
  w.U16(0x0212);  // left aligned, top aligned, text locked
  w.U16(0);       // not rotated
  w.Zeros(6);
  w.U16(count);
  w.U16(count ? 16 : 0);  // two formatting runs
  w.U16(0);               // font of an empty box
  w.U16(0);               // no formula
  w.EndRecord();
  if (count == 0) return;

  const bool wide = !CBiffWriter::IsCompressible(text);
  const size_t perRecord = (TXO_CONTINUE_DATA - 1) / (wide ? 2 : 1);
  size_t done = 0;
  while (done < text.size()) {
    size_t take = std::min(perRecord, text.size() - done);
    // Keep a surrogate pair within one record.
    if (done + take < text.size() && text[done + take - 1] >= 0xD800 &&
        text[done + take - 1] <= 0xDBFF)
      --take;
    w.BeginRecord(CBiffWriter::RECORD_CONTINUE);
    w.XLUnicodeStringNoCount(text.substr(done, take));
    w.EndRecord();
    done += take;
  }
  // Formatting runs: font 0 from the first character, then the end mark.
  w.BeginRecord(CBiffWriter::RECORD_CONTINUE);
  w.U16(0);
  w.U16(0);
  w.U32(0);
  w.U16(count);
  w.U16(0);
  w.U32(0);
  w.EndRecord();
}
}  // namespace

bool CheckXlsComment(const XLS_COMMENT_T& c, std::string& problem) {
  if (c.col >= XLS_MAX_COLUMNS)
    problem = "A comment lies beyond the last column.";
  else if (CBiffWriter::Utf8ToUtf16(c.text).size() > XLS_MAX_COMMENT_TEXT)
    problem = "A comment is longer than 32767 characters.";
  else if (c.author.empty() || CBiffWriter::Utf8ToUtf16(c.author).size() > XLS_MAX_COMMENT_AUTHOR)
    problem = "A comment author has 1 to 54 characters.";
  else {
    problem.clear();
    return true;
  }
  return false;
}

void WriteDrawingGroup(CBiffWriter& w, const std::vector<size_t>& commentsPerSheet) {
  size_t lastSheet = 0;
  uint32_t drawings = 0;
  uint32_t shapes = 0;
  for (size_t s = 0; s < commentsPerSheet.size(); ++s) {
    if (commentsPerSheet[s] == 0) continue;
    CheckSheetLimits(s, commentsPerSheet[s]);
    lastSheet = s;
    ++drawings;
    shapes += static_cast<uint32_t>(commentsPerSheet[s]) + 1;
  }
  if (drawings == 0) return;

  // One entry per cluster from cluster 1 up to the last one in use; each
  // cluster names its drawing and how many of its ids are taken.
  const size_t lastUsed = commentsPerSheet[lastSheet];  // + 1 patriarch, - 1 for the index
  const uint32_t clusters = static_cast<uint32_t>(lastSheet) * CLUSTERS_PER_SHEET +
                            static_cast<uint32_t>(lastUsed / CLUSTER_SIZE) + 1;
  const uint32_t spidMax = FirstShapeId(lastSheet) + static_cast<uint32_t>(lastUsed) + 1;

  CArtBuffer a;
  const uint32_t fdggBody = 16 + 8 * clusters;
  const uint32_t foptBody = 6 * GROUP_PROPERTY_COUNT;
  a.Header(0x0F, 0, ART_DGG_CONTAINER, (8 + fdggBody) + (8 + foptBody));
  a.Header(0, 0, ART_FDGG, fdggBody);
  a.U32(spidMax);
  a.U32(clusters + 1);
  a.U32(shapes);
  a.U32(drawings);
  for (uint32_t cluster = 1; cluster <= clusters; ++cluster) {
    const size_t sheet = (cluster - 1) / CLUSTERS_PER_SHEET;
    const size_t ids = sheet < commentsPerSheet.size() ? commentsPerSheet[sheet] : 0;  // comments
    const size_t taken = ids ? ids + 1 : 0;  // and the patriarch
    const size_t before = static_cast<size_t>((cluster - 1) % CLUSTERS_PER_SHEET) * CLUSTER_SIZE;
    const size_t inCluster = taken > before ? std::min<size_t>(taken - before, CLUSTER_SIZE) : 0;
    a.U32(inCluster ? static_cast<uint32_t>(sheet + 1) : 0);
    a.U32(static_cast<uint32_t>(inCluster));
  }
  a.Properties(GROUP_PROPERTIES, GROUP_PROPERTY_COUNT);
  w.WriteRecord(RECORD_MSODRAWINGGROUP, a.Bytes());
}

void WriteSheetComments(CBiffWriter& w, size_t sheetIndex,
                        const std::vector<XLS_COMMENT_T>& comments) {
  if (comments.empty()) return;
  CheckSheetLimits(sheetIndex, comments.size());
  std::string problem;
  for (const XLS_COMMENT_T& c : comments)
    if (!CheckXlsComment(c, problem)) throw CSheetException(problem);

  const uint32_t count = static_cast<uint32_t>(comments.size());
  const uint32_t firstId = FirstShapeId(sheetIndex);
  const uint32_t spgrBody = (8 + PATRIARCH_SP_BODY) + count * (8 + COMMENT_SP_BODY);
  const uint32_t dgBody = (8 + 8) + (8 + spgrBody);

  CArtBuffer a;
  // The sheet's drawing and its top-level group; the lengths cover every
  // shape, whose records follow in the MSODRAWING records below.
  a.Header(0x0F, 0, ART_DG_CONTAINER, dgBody);
  a.Header(0, static_cast<uint16_t>(sheetIndex + 1), ART_FDG, 8);
  a.U32(count + 1);
  a.U32(firstId + count);
  a.Header(0x0F, 0, ART_SPGR_CONTAINER, spgrBody);
  a.Header(0x0F, 0, ART_SP_CONTAINER, PATRIARCH_SP_BODY);
  a.Header(1, 0, ART_FSPGR, 16);
  a.U32(0);
  a.U32(0);
  a.U32(0);
  a.U32(0);
  a.Header(2, 0, ART_FSP, FSP_BODY);
  a.U32(firstId);
  a.U32(FSP_GROUP | FSP_PATRIARCH);

  for (uint32_t i = 0; i < count; ++i) {
    const XLS_COMMENT_T& c = comments[i];
    a.Header(0x0F, 0, ART_SP_CONTAINER, COMMENT_SP_BODY);
    a.Header(2, SHAPE_TEXT_BOX, ART_FSP, FSP_BODY);
    a.U32(firstId + 1 + i);
    a.U32(FSP_HAVE_ANCHOR | FSP_HAVE_SHAPE_TYPE);
    a.Properties(COMMENT_PROPERTIES, COMMENT_PROPERTY_COUNT);
    Anchor(a, c);
    a.Header(0, 0, ART_CLIENT_DATA, 0);
    w.WriteRecord(RECORD_MSODRAWING, a.Bytes());
    a.Clear();

    WriteObj(w, sheetIndex, static_cast<uint16_t>(i + 1));

    a.Header(0, 0, ART_CLIENT_TEXTBOX, 0);
    w.WriteRecord(RECORD_MSODRAWING, a.Bytes());
    a.Clear();

    WriteTxo(w, CBiffWriter::Utf8ToUtf16(c.text));
  }

  for (uint32_t i = 0; i < count; ++i) {
    const XLS_COMMENT_T& c = comments[i];
    w.BeginRecord(RECORD_NOTE);
    w.U16(c.row);
    w.U16(c.col);
    w.U16(0);  // hidden until the pointer rests on the cell
    w.U16(static_cast<uint16_t>(i + 1));
    w.XLUnicodeString(c.author);
    w.U8(0);
    w.EndRecord();
  }
}
