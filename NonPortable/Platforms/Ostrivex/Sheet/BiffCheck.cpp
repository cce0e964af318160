#include "BiffCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "BiffWriter.h"

namespace {
constexpr uint16_t REC_FORMULA = 0x0006;
constexpr uint16_t REC_DATEMODE = 0x0022;
constexpr uint16_t REC_FILEPASS = 0x002F;
constexpr uint16_t REC_CONTINUE = 0x003C;
constexpr uint16_t REC_EOF = 0x000A;
constexpr uint16_t REC_CODEPAGE = 0x0042;
constexpr uint16_t REC_BOUNDSHEET = 0x0085;
constexpr uint16_t REC_MULRK = 0x00BD;
constexpr uint16_t REC_RSTRING = 0x00D6;
constexpr uint16_t REC_XF = 0x00E0;
constexpr uint16_t REC_SST = 0x00FC;
constexpr uint16_t REC_LABELSST = 0x00FD;
constexpr uint16_t REC_DIMENSION = 0x0200;
constexpr uint16_t REC_DIMENSION_OLD = 0x0000;
constexpr uint16_t REC_NUMBER = 0x0203;
constexpr uint16_t REC_LABEL = 0x0204;
constexpr uint16_t REC_BOOLERR = 0x0205;
constexpr uint16_t REC_STRING = 0x0207;
constexpr uint16_t REC_RK = 0x027E;
constexpr uint16_t REC_FORMAT = 0x041E;
constexpr uint16_t REC_BOF = 0x0809;

constexpr uint16_t BIFF5 = 0x0500;
constexpr uint16_t BIFF8 = 0x0600;
constexpr uint16_t BOF_GLOBALS = 0x0005;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A text at `offset` of a record: BIFF8 with a count of countBytes bytes and
// a flags byte (bit 0: two bytes per character), BIFF5 with the count alone
// and one byte per character. True when count, flags and characters fit.
bool TextFits(const uint8_t* rec, size_t len, size_t offset, size_t countBytes, bool biff8) {
  const size_t header = countBytes + (biff8 ? 1 : 0);
  if (offset + header > len) return false;
  const size_t count = countBytes == 1 ? rec[offset] : U16(rec + offset);
  const size_t charSize = biff8 && (rec[offset + countBytes] & 0x01) ? 2 : 1;
  return offset + header + count * charSize <= len;
}

// The shared string table with its CONTINUE records as one reader. Texts
// may run on into the next record, which then starts with a new flags byte;
// a string's header must lie within one record.
class CSstReader {
 public:
  struct SEGMENT_T {
    const uint8_t* data;
    size_t size;
  };
  // With `strings`, the characters of every string are kept there.
  explicit CSstReader(const std::vector<SEGMENT_T>& segments,
                      std::vector<std::u16string>* strings = nullptr)
      : m_Segments(segments), m_pStrings(strings) {}

  bool ReadStrings(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (m_pStrings) m_pStrings->emplace_back();
      if (!ReadString()) return false;
    }
    return true;
  }

 private:
  bool AtSegmentEnd() const { return m_Offset >= m_Segments[m_Index].size; }
  bool NextSegment() {
    if (m_Index + 1 >= m_Segments.size()) return false;
    ++m_Index;
    m_Offset = 0;
    return true;
  }
  const uint8_t* Take(size_t n) {
    if (m_Offset + n > m_Segments[m_Index].size) return nullptr;
    const uint8_t* p = m_Segments[m_Index].data + m_Offset;
    m_Offset += n;
    return p;
  }
  bool Skip(size_t n)  // raw bytes, across records
  {
    while (n > 0) {
      if (AtSegmentEnd() && !NextSegment()) return false;
      const size_t room = m_Segments[m_Index].size - m_Offset;
      const size_t step = n < room ? n : room;
      m_Offset += step;
      n -= step;
    }
    return true;
  }
  bool ReadString() {
    if (AtSegmentEnd() && !NextSegment()) return false;
    const uint8_t* head = Take(3);
    if (!head) return false;
    size_t chars = U16(head);
    const uint8_t flags = head[2];
    bool wide = (flags & 0x01) != 0;
    size_t runs = 0;
    size_t ext = 0;
    if (flags & 0x08) {
      const uint8_t* p = Take(2);
      if (!p) return false;
      runs = U16(p);
    }
    if (flags & 0x04) {
      const uint8_t* p = Take(4);
      if (!p) return false;
      ext = U32(p);
    }
    while (chars > 0) {
      if (AtSegmentEnd()) {
        if (!NextSegment()) return false;
        const uint8_t* f = Take(1);
        if (!f) return false;
        wide = (*f & 0x01) != 0;
        continue;
      }
      const size_t charSize = wide ? 2 : 1;
      const size_t room = (m_Segments[m_Index].size - m_Offset) / charSize;
      if (room == 0) return false;  // a character split between two records
      const size_t step = chars < room ? chars : room;
      if (m_pStrings) {
        const uint8_t* p = m_Segments[m_Index].data + m_Offset;
        for (size_t k = 0; k < step; ++k)
          m_pStrings->back().push_back(
              static_cast<char16_t>(wide ? p[2 * k] | (p[2 * k + 1] << 8) : p[k]));
      }
      m_Offset += step * charSize;
      chars -= step;
    }
    return Skip(runs * 4) && Skip(ext);
  }

  const std::vector<SEGMENT_T>& m_Segments;
  std::vector<std::u16string>* m_pStrings;
  size_t m_Index = 0;
  size_t m_Offset = 0;
};

// The records that give one cell its value.
bool IsValueCell(uint16_t id) {
  return id == REC_LABEL || id == REC_RSTRING || id == REC_LABELSST || id == REC_NUMBER ||
         id == REC_RK || id == REC_BOOLERR || id == REC_FORMULA;
}

bool RecordFits(uint16_t id, const uint8_t* rec, size_t len, bool biff8) {
  switch (id) {
    case REC_BOUNDSHEET:
      return TextFits(rec, len, 6, 1, biff8);
    case REC_FORMAT:
      return TextFits(rec, len, 2, biff8 ? 2 : 1, biff8);
    case REC_LABEL:
    case REC_RSTRING:
      return TextFits(rec, len, 6, 2, biff8);
    case REC_STRING:
      return TextFits(rec, len, 0, 2, biff8);
    case REC_LABELSST:
      return len >= 10;
    case REC_NUMBER:
      return len >= 14;
    case REC_RK:
      return len >= 10;
    case REC_BOOLERR:
      return len >= 8;
    case REC_FORMULA:
      return len >= 22;
    case REC_MULRK: {
      if (len < 12 || (len - 6) % 6 != 0) return false;
      const size_t values = (len - 6) / 6;
      const size_t first = U16(rec + 2);
      const size_t last = U16(rec + len - 2);
      return last >= first && last - first + 1 == values;
    }
    case REC_DIMENSION:
      return len >= (biff8 ? 14u : 10u);
    case REC_XF:
      return len >= (biff8 ? 20u : 16u);
    case REC_CODEPAGE:
    case REC_DATEMODE:
      return len >= 2;
    default:
      return true;
  }
}
}  // namespace

BIFF_CHECK_T CheckBiffStream(const uint8_t* data, size_t size, bool limitArea) {
  if (!data || size < 8 || U16(data) != REC_BOF) return BIFF_CHECK_NOT_BIFF;
  const size_t bofLen = U16(data + 2);
  if (bofLen < 8 || 4 + bofLen > size) return BIFF_CHECK_NOT_BIFF;
  const uint16_t version = U16(data + 4);
  if ((version != BIFF5 && version != BIFF8) || U16(data + 6) != BOF_GLOBALS)
    return BIFF_CHECK_NOT_BIFF;
  const bool biff8 = version == BIFF8;
  const size_t maxRecord = biff8 ? 8224 : 2080;

  bool haveSst = false;
  std::vector<size_t> bofPositions;          // where each substream starts
  std::vector<size_t> sheetPositions;        // where the sheet list says they start
  long depth = 0;                            // open substreams (charts nest in sheets)
  std::vector<int> dimensions;               // DIMENSION records of each open substream
  std::vector<std::vector<uint32_t>> cells;  // the cell places of each open substream
  // The area each open substream declares (rows, columns, counted from A1);
  // none before its DIMENSION record.
  std::vector<std::pair<uint64_t, uint64_t>> areas;
  bool ended = false;                        // the globals substream has been closed
  uint64_t declaredCells = 0;                // the areas of all DIMENSION records
  size_t pos = 0;
  while (pos + 4 <= size) {
    const uint16_t id = U16(data + pos);
    const size_t len = U16(data + pos + 2);
    const uint8_t* rec = data + pos + 4;
    if (len > maxRecord || pos + 4 + len > size) return BIFF_CHECK_DAMAGED;
    if (id == REC_FILEPASS) return BIFF_CHECK_ENCRYPTED;
    if (id == REC_BOF) {
      bofPositions.push_back(pos);
      ++depth;
      dimensions.push_back(0);
      cells.emplace_back();
      areas.emplace_back(0, 0);
    } else if (id == REC_EOF) {
      if (--depth < 0) return BIFF_CHECK_DAMAGED;
      dimensions.pop_back();
      // A place filled twice.
      std::vector<uint32_t>& places = cells.back();
      std::sort(places.begin(), places.end());
      if (std::adjacent_find(places.begin(), places.end()) != places.end())
        return BIFF_CHECK_DAMAGED;
      cells.pop_back();
      areas.pop_back();
      ended = true;
    } else if ((id == REC_DIMENSION || id == REC_DIMENSION_OLD) && !dimensions.empty()) {
      // A sheet has one size. The old form (id 0) has no place in a
      // BIFF5/8 sheet, but parsers take it for a size all the same.
      if (++dimensions.back() > 1 || (id == REC_DIMENSION_OLD && len < 8) ||
          !RecordFits(id, rec, len, biff8))
        return BIFF_CHECK_DAMAGED;
      // The area counts from A1: the first row and column declared do
      // not shrink what such a parser sets aside. BIFF8 stores the
      // rows in 32 bits, the other forms in 16; the columns in 16.
      const bool wideRows = id == REC_DIMENSION && biff8;
      const uint64_t rows = wideRows ? U32(rec + 4) : U16(rec + 2);
      const uint64_t columns = U16(rec + (wideRows ? 10 : 6));
      areas.back() = {rows, columns};
      declaredCells += rows * columns;  // at most 2^48 each: no overflow
      if (limitArea && declaredCells > BIFF_MAX_DECLARED_CELLS) return BIFF_CHECK_TOO_LARGE;
    } else if (id == REC_BOUNDSHEET && len >= 4)
      sheetPositions.push_back(U32(rec));
    if (id == REC_SST && biff8) {
      // One table per workbook; it and its CONTINUE records are read together.
      if (haveSst || len < 8) return BIFF_CHECK_DAMAGED;
      haveSst = true;
      const uint32_t unique = U32(rec + 4);
      std::vector<CSstReader::SEGMENT_T> segments{{rec + 8, len - 8}};
      size_t total = len - 8;
      size_t next = pos + 4 + len;
      while (next + 4 <= size && U16(data + next) == REC_CONTINUE) {
        const size_t clen = U16(data + next + 2);
        if (clen > maxRecord || next + 4 + clen > size) return BIFF_CHECK_DAMAGED;
        segments.push_back({data + next + 4, clen});
        total += clen;
        next += 4 + clen;
      }
      // Every string takes at least its 3-byte header.
      if (unique > total / 3 + 1 || !CSstReader(segments).ReadStrings(unique))
        return BIFF_CHECK_DAMAGED;
      pos = next;
      continue;
    }
    if (!RecordFits(id, rec, len, biff8)) return BIFF_CHECK_DAMAGED;
    if (!cells.empty()) {
      auto place = [](uint32_t row, uint32_t col) { return row << 16 | col; };
      // A value outside the area its sheet declares has no place in the
      // sheet: such a parser drops it, and loses the memory of a text.
      auto inArea = [&](uint32_t row, uint32_t col) {
        return row < areas.back().first && col < areas.back().second;
      };
      if (IsValueCell(id)) {
        if (!inArea(U16(rec), U16(rec + 2))) return BIFF_CHECK_DAMAGED;
        cells.back().push_back(place(U16(rec), U16(rec + 2)));
      } else if (id == REC_MULRK) {
        if (!inArea(U16(rec), U16(rec + len - 2))) return BIFF_CHECK_DAMAGED;
        for (uint32_t c = U16(rec + 2); c <= U16(rec + len - 2); ++c)
          cells.back().push_back(place(U16(rec), c));
      }
    }
    pos += 4 + len;
  }
  // A truncated stream leaves a substream open; every sheet of the list
  // must start with a BOF record of this stream.
  if (depth != 0 || !ended) return BIFF_CHECK_DAMAGED;
  for (size_t at : sheetPositions)
    if (!std::binary_search(bofPositions.begin(), bofPositions.end(), at))
      return BIFF_CHECK_DAMAGED;
  return BIFF_CHECK_OK;
}

namespace {
constexpr uint16_t REC_EXTSST = 0x00FF;
constexpr uint16_t REC_INDEX = 0x020B;

void PutU32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

bool ReplaceEmptySharedStrings(std::vector<uint8_t>& stream, std::string& placeholder) {
  // Find the table and the records it spans (a stream that passed the check).
  const size_t size = stream.size();
  size_t pos = 0;
  size_t sstAt = 0;
  size_t sstEnd = 0;
  while (pos + 4 <= size) {
    const uint16_t id = U16(&stream[pos]);
    const size_t len = U16(&stream[pos + 2]);
    if (id == REC_SST) {
      sstAt = pos;
      sstEnd = pos + 4 + len;
      while (sstEnd + 4 <= size && U16(&stream[sstEnd]) == REC_CONTINUE)
        sstEnd += 4 + U16(&stream[sstEnd + 2]);
      break;
    }
    pos += 4 + len;
  }
  if (sstEnd == 0 || U16(&stream[sstAt + 2]) < 8) return false;

  std::vector<CSstReader::SEGMENT_T> segments{
      {&stream[sstAt + 12], static_cast<size_t>(U16(&stream[sstAt + 2])) - 8}};
  for (size_t at = sstAt + 4 + U16(&stream[sstAt + 2]); at < sstEnd; at += 4 + U16(&stream[at + 2]))
    segments.push_back({&stream[at + 4], U16(&stream[at + 2])});
  const uint32_t total = U32(&stream[sstAt + 4]);
  std::vector<std::u16string> strings;
  if (!CSstReader(segments, &strings).ReadStrings(U32(&stream[sstAt + 8]))) return false;
  if (std::none_of(strings.begin(), strings.end(),
                   [](const std::u16string& t) { return t.empty(); }))
    return false;

  // A run of U+0001 longer than any such run that stands alone as a string.
  size_t longest = 0;
  for (const std::u16string& t : strings)
    if (!t.empty() && std::all_of(t.begin(), t.end(), [](char16_t c) { return c == 1; }))
      longest = std::max(longest, t.size());
  const std::u16string marker(longest + 1, u'\x01');
  for (std::u16string& t : strings)
    if (t.empty()) t = marker;

  // Other programs' strings may be longer than a cell text written here;
  // the rebuilt table keeps every one whole (the count field's limit).
  CBiffWriter w;
  w.WriteSharedStrings(strings, total, 0xFFFF);
  std::vector<uint8_t> table = w.TakeData();
  // The rebuilt table comes with its own EXTSST; drop the old one behind it.
  size_t oldEnd = sstEnd;
  if (oldEnd + 4 <= size && U16(&stream[oldEnd]) == REC_EXTSST)
    oldEnd += 4 + U16(&stream[oldEnd + 2]);

  std::vector<uint8_t> out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(sstAt));
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(oldEnd), stream.end());
  const long long delta = static_cast<long long>(out.size()) - static_cast<long long>(size);
  auto moved = [&](uint32_t old) {
    return old >= oldEnd ? static_cast<uint32_t>(static_cast<long long>(old) + delta) : old;
  };

  // Stream positions stored in records: the sheet list and the row indexes.
  pos = 0;
  while (pos + 4 <= out.size()) {
    const uint16_t id = U16(&out[pos]);
    const size_t len = U16(&out[pos + 2]);
    const size_t body = pos + 4;
    if (id == REC_BOUNDSHEET && len >= 4)
      PutU32(out, body, moved(U32(&out[body])));
    else if (id == REC_INDEX && len >= 16)
      for (size_t at = body + 12; at + 4 <= body + len; at += 4)
        PutU32(out, at, moved(U32(&out[at])));
    pos += 4 + len;
  }
  stream.swap(out);
  placeholder = CBiffWriter::Utf16ToUtf8(marker);
  return true;
}

BIFF_NUMBER_KIND_T BiffNumberFormatKind(const std::u16string& format) {
  bool date = false, time = false, month = false;
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    switch (c) {
      case ';':  // only the first section decides
        i = format.size();
        break;
      case '"': {  // quoted text
        const size_t end = format.find(u'"', i + 1);
        i = end == std::u16string::npos ? format.size() : end;
        break;
      }
      case '\\':
      case '_':
      case '*':  // the next character is literal, a space or a fill
        ++i;
        break;
      case '[': {  // [h], [mm], [ss] are elapsed times; colours and locales are not
        const size_t end = format.find(u']', i + 1);
        if (end == std::u16string::npos) {
          i = format.size();
          break;
        }
        char16_t first = i + 1 < end ? format[i + 1] : u' ';
        if (first >= 'A' && first <= 'Z') first = static_cast<char16_t>(first + 32);
        if (first == 'h' || first == 'm' || first == 's') time = true;
        i = end;
        break;
      }
      case 'a':  // AM/PM and A/P are part of a time
        if (format.compare(i, 5, u"AM/PM") == 0 || format.compare(i, 5, u"am/pm") == 0) {
          time = true;
          i += 4;
        } else if (format.compare(i, 3, u"A/P") == 0 || format.compare(i, 3, u"a/p") == 0) {
          time = true;
          i += 2;
        }
        break;
      case 'y':
      case 'd':
        date = true;
        break;
      case 'h':
      case 's':
        time = true;
        break;
      case 'm':
        month = true;
        break;
      default:
        break;
    }
  }
  // "m" is minutes beside hours or seconds, else the month.
  if (month && !time) date = true;
  if (date && time) return BIFF_DATETIME;
  if (date) return BIFF_DATE;
  if (time) return BIFF_TIME;
  return BIFF_PLAIN;
}

namespace {
// The built-in number formats that show dates or times.
BIFF_NUMBER_KIND_T BuiltInKind(uint16_t index) {
  if ((index >= 14 && index <= 17) || (index >= 27 && index <= 31) ||
      (index >= 36 && index <= 36) || (index >= 50 && index <= 58))
    return BIFF_DATE;
  if ((index >= 18 && index <= 21) || (index >= 32 && index <= 35) || (index >= 45 && index <= 47))
    return BIFF_TIME;
  if (index == 22) return BIFF_DATETIME;
  return BIFF_PLAIN;
}

// The text of a FORMAT record (BIFF8: 16-bit count and flags; BIFF5: 8-bit
// count, 8-bit characters). The record passed the check, so the text fits.
std::u16string FormatText(const uint8_t* rec, size_t len, bool biff8) {
  std::u16string text;
  if (biff8) {
    if (len < 5) return text;
    const size_t count = U16(rec + 2);
    const bool wide = rec[4] & 0x01;
    const uint8_t* p = rec + 5;
    for (size_t k = 0; k < count && 5 + (k + 1) * (wide ? 2 : 1) <= len; ++k)
      text.push_back(static_cast<char16_t>(wide ? p[2 * k] | (p[2 * k + 1] << 8) : p[k]));
  } else {
    if (len < 3) return text;
    const size_t count = rec[2];
    for (size_t k = 0; k < count && 3 + k < len; ++k) text.push_back(rec[3 + k]);
  }
  return text;
}
}  // namespace

bool SetDateCellsAside(std::vector<uint8_t>& stream, std::vector<BIFF_DATE_CELL_T>& cells,
                       bool& date1904) {
  cells.clear();
  date1904 = false;
  const size_t size = stream.size();
  if (size < 8) return false;
  uint8_t* data = stream.data();
  const bool biff8 = U16(data + 4) == BIFF8;

  // The globals: number formats, cell formats, the sheet list.
  std::vector<std::pair<uint16_t, BIFF_NUMBER_KIND_T>> formats;
  std::vector<BIFF_NUMBER_KIND_T> xfKinds;
  std::vector<uint32_t> worksheetPositions;  // in the order of the sheet list
  size_t pos = 0;
  long depth = 0;
  while (pos + 4 <= size) {
    const uint16_t id = U16(data + pos);
    const size_t len = U16(data + pos + 2);
    const uint8_t* rec = data + pos + 4;
    if (id == REC_BOF && ++depth > 1) break;
    if (id == REC_EOF) break;
    if (id == REC_FORMAT && len >= 2)
      formats.emplace_back(U16(rec), BiffNumberFormatKind(FormatText(rec, len, biff8)));
    else if (id == REC_XF && len >= 4) {
      const uint16_t ifmt = U16(rec + 2);
      BIFF_NUMBER_KIND_T kind = BuiltInKind(ifmt);
      for (const auto& f : formats)
        if (f.first == ifmt) kind = f.second;
      xfKinds.push_back(kind);
    } else if (id == REC_DATEMODE && len >= 2)
      date1904 = U16(rec) == 1;
    else if (id == REC_BOUNDSHEET && len >= 6 && rec[5] == 0)
      worksheetPositions.push_back(U32(rec));
    pos += 4 + len;
  }
  if (std::none_of(xfKinds.begin(), xfKinds.end(), [](BIFF_NUMBER_KIND_T k) { return k; }))
    return false;
  // The cell format that takes the place of a date format: the default
  // cell format (15) when it is plain, else the first plain one.
  size_t plain = xfKinds.size();
  if (xfKinds.size() > 15 && xfKinds[15] == BIFF_PLAIN)
    plain = 15;
  else
    for (size_t i = 0; i < xfKinds.size() && plain == xfKinds.size(); ++i)
      if (xfKinds[i] == BIFF_PLAIN) plain = i;
  if (plain >= xfKinds.size()) return false;

  auto kindOf = [&](uint16_t xf) { return xf < xfKinds.size() ? xfKinds[xf] : BIFF_PLAIN; };
  auto setAside = [&](uint32_t sheet, uint16_t row, uint16_t col, uint8_t* xfField) {
    const BIFF_NUMBER_KIND_T kind = kindOf(U16(xfField));
    if (kind == BIFF_PLAIN) return;
    xfField[0] = static_cast<uint8_t>(plain);
    xfField[1] = static_cast<uint8_t>(plain >> 8);
    cells.push_back({sheet, row, col, kind});
  };

  // The worksheets: their number cells at the first level of nesting.
  pos = 0;
  depth = 0;
  long sheet = -1;  // the worksheet whose substream is open, or -1
  while (pos + 4 <= size) {
    const uint16_t id = U16(data + pos);
    const size_t len = U16(data + pos + 2);
    uint8_t* rec = data + pos + 4;
    if (id == REC_BOF) {
      if (++depth == 1) {
        auto it = std::find(worksheetPositions.begin(), worksheetPositions.end(), pos);
        sheet = it == worksheetPositions.end() ? -1 : it - worksheetPositions.begin();
      }
    } else if (id == REC_EOF) {
      if (--depth == 0) sheet = -1;
    } else if (depth == 1 && sheet >= 0) {
      const uint32_t s = static_cast<uint32_t>(sheet);
      if ((id == REC_NUMBER || id == REC_RK || id == REC_FORMULA) && len >= 6)
        setAside(s, U16(rec), U16(rec + 2), rec + 4);
      else if (id == REC_MULRK && len >= 12) {
        const uint16_t row = U16(rec), first = U16(rec + 2);
        for (size_t k = 0; 4 + 6 * k + 6 <= len - 2; ++k)
          setAside(s, row, static_cast<uint16_t>(first + k), rec + 4 + 6 * k);
      }
    }
    pos += 4 + len;
  }
  return !cells.empty();
}

namespace {
constexpr uint16_t REC_BLANK = 0x0201;
constexpr uint16_t REC_MULBLANK = 0x00BE;
constexpr uint16_t REC_SHRFMLA = 0x04BC;
constexpr uint16_t REC_ARRAY = 0x0221;
constexpr uint16_t REC_TABLE = 0x0236;

// The positions the sheet list gives its worksheets, in its order.
std::vector<uint32_t> WorksheetPositions(const std::vector<uint8_t>& stream) {
  std::vector<uint32_t> positions;
  size_t pos = 0;
  long depth = 0;
  while (pos + 4 <= stream.size()) {
    const uint16_t id = U16(&stream[pos]);
    const size_t len = U16(&stream[pos + 2]);
    if ((id == REC_BOF && ++depth > 1) || id == REC_EOF) break;
    if (id == REC_BOUNDSHEET && len >= 6 && stream[pos + 4 + 5] == 0)
      positions.push_back(U32(&stream[pos + 4]));
    pos += 4 + len;
  }
  return positions;
}

void Put16(std::vector<uint8_t>& d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

std::vector<BIFF_SHEET_ENTRY_T> BiffSheetList(const std::vector<uint8_t>& stream) {
  std::vector<BIFF_SHEET_ENTRY_T> entries;
  if (stream.size() < 8) return entries;
  int worksheets = 0;
  const bool biff8 = U16(&stream[4]) == BIFF8;
  size_t pos = 0;
  long depth = 0;
  while (pos + 4 <= stream.size()) {
    const uint16_t id = U16(&stream[pos]);
    const size_t len = U16(&stream[pos + 2]);
    const uint8_t* rec = &stream[pos + 4];
    if ((id == REC_BOF && ++depth > 1) || id == REC_EOF) break;
    if (id == REC_BOUNDSHEET && len >= 7) {
      // The check made sure that the name fits its record.
      const size_t count = rec[6];
      const bool wide = biff8 && len >= 8 && (rec[7] & 0x01);
      const uint8_t* p = rec + (biff8 ? 8 : 7);
      std::u16string name;
      for (size_t k = 0; k < count; ++k)
        name.push_back(static_cast<char16_t>(wide ? p[2 * k] | (p[2 * k + 1] << 8) : p[k]));
      entries.push_back({std::move(name), rec[5] == 0 ? worksheets++ : -1});
    }
    pos += 4 + len;
  }
  return entries;
}

void RewriteCellTables(std::vector<uint8_t>& stream, const std::vector<BIFF_SHEET_BOUND_T>* bounds,
                       std::vector<BIFF_SET_ASIDE_CELL_T>& setAside) {
  setAside.clear();
  const size_t size = stream.size();
  if (size < 8) return;
  const uint8_t* data = stream.data();
  const bool biff8 = U16(data + 4) == BIFF8;
  const size_t maxRecord = biff8 ? 8224 : 2080;
  const std::vector<uint32_t> worksheets = WorksheetPositions(stream);

  std::vector<uint8_t> out;
  out.reserve(size);
  std::vector<std::pair<uint32_t, uint32_t>> moved;  // each BOF: old and new position
  std::vector<size_t> sheetListFields;               // where the sheet list's positions are in out
  auto emit = [&](uint16_t id, const uint8_t* body, size_t len) {
    Put16(out, id);
    Put16(out, static_cast<uint32_t>(len));
    out.insert(out.end(), body, body + len);
  };

  long depth = 0;
  long sheet = -1;       // the worksheet whose substream is open, or -1
  bool globals = false;  // the open substream is the globals (the stream's first)
  BIFF_SHEET_BOUND_T sheetBound;
  bool pendingText = false;  // a formula whose text result is in the STRING record to come
  uint8_t pendingCell[6] = {};
  size_t pos = 0;
  while (pos + 4 <= size) {
    const uint16_t id = U16(data + pos);
    const size_t len = U16(data + pos + 2);
    const uint8_t* rec = data + pos + 4;
    const size_t at = pos;
    pos += 4 + len;
    if (id == REC_BOF) {
      if (++depth > 1) continue;  // a nested substream, left out below
      globals = moved.empty();
      auto it = std::find(worksheets.begin(), worksheets.end(), at);
      sheet = it == worksheets.end() ? -1 : it - worksheets.begin();
      sheetBound = BIFF_SHEET_BOUND_T{UINT32_MAX, UINT32_MAX};  // every cell
      if (bounds && sheet >= 0)
        sheetBound =
            static_cast<size_t>(sheet) < bounds->size() ? (*bounds)[sheet] : BIFF_SHEET_BOUND_T();
      moved.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(out.size()));
      pendingText = false;
      emit(id, rec, len);
      continue;
    }
    // A substream nested in a sheet (an embedded chart) is left out: FreeXL
    // takes its records for the sheet's and stops reading at the sheet's
    // record after its end, and nothing in it is read.
    if (depth > 1) {
      if (id == REC_EOF) --depth;
      continue;
    }
    if (id == REC_EOF && --depth == 0) sheet = -1;
    if (id == REC_BOUNDSHEET && depth == 1 && len >= 4) sheetListFields.push_back(out.size() + 4);
    if (id == REC_INDEX) continue;
    // A parser takes the cells and the area of a substream that the sheet
    // list does not give as a worksheet for those of a sheet: with bounds
    // such a substream is read as a sheet of no cell.
    const bool listed = depth == 1 && sheet >= 0;
    if (depth < 1 || (depth == 1 && globals) || (!bounds && !listed)) {
      emit(id, rec, len);
      continue;
    }
    const BIFF_SHEET_BOUND_T bound = listed ? sheetBound : BIFF_SHEET_BOUND_T();
    const uint32_t s = static_cast<uint32_t>(sheet);
    auto inside = [&](uint32_t row, uint32_t col) {
      return row < bound.rows && col < bound.columns;
    };
    // A formula's STRING record may follow after records of shared or
    // array formulas only.
    if (pendingText && id != REC_STRING && id != REC_SHRFMLA && id != REC_ARRAY && id != REC_TABLE)
      pendingText = false;
    switch (id) {
      case REC_DIMENSION:
      case REC_DIMENSION_OLD: {
        std::vector<uint8_t> body(rec, rec + len);
        if (bounds) {
          const bool wideRows = id == REC_DIMENSION && biff8;
          const size_t colAt = wideRows ? 8 : 4;
          auto narrow = [&](size_t first, size_t last, uint32_t limit, bool wide) {
            const uint32_t lastValue = std::min(wide ? U32(&body[last]) : U16(&body[last]), limit);
            const uint32_t firstValue =
                std::min(wide ? U32(&body[first]) : U16(&body[first]), lastValue);
            for (size_t k = 0; k < (wide ? 4u : 2u); ++k) {
              body[first + k] = static_cast<uint8_t>(firstValue >> (8 * k));
              body[last + k] = static_cast<uint8_t>(lastValue >> (8 * k));
            }
          };
          narrow(0, wideRows ? 4 : 2, bound.rows, wideRows);
          narrow(colAt, colAt + 2, bound.columns, false);
        }
        emit(id, body.data(), body.size());
        break;
      }
      case REC_LABEL:
      case REC_RSTRING:
      case REC_LABELSST:
      case REC_NUMBER:
      case REC_RK:
        if (inside(U16(rec), U16(rec + 2))) emit(id, rec, len);
        break;
      case REC_BOOLERR:
        if (!inside(U16(rec), U16(rec + 2))) break;
        if (rec[7] != 0)
          setAside.push_back({s, U16(rec), U16(rec + 2), true, rec[6]});
        else
          emit(id, rec, len);
        break;
      case REC_BLANK:
      case REC_MULBLANK:
        // Formatting alone, which is not read.
        if (!bounds) emit(id, rec, len);
        break;
      case REC_MULRK: {
        const uint32_t row = U16(rec), first = U16(rec + 2), last = U16(rec + len - 2);
        if (row >= bound.rows || first >= bound.columns) break;
        const uint32_t end = std::min(last, bound.columns - 1);
        if (end == last) {
          emit(id, rec, len);
        } else if (end == first) {  // one value left: an RK record
          std::vector<uint8_t> body(rec, rec + 10);
          emit(REC_RK, body.data(), body.size());
        } else {
          std::vector<uint8_t> body(rec, rec + 4 + 6 * (end - first + 1));
          Put16(body, end);
          emit(id, body.data(), body.size());
        }
        break;
      }
      case REC_FORMULA: {
        if (!inside(U16(rec), U16(rec + 2))) break;
        const uint8_t* result = rec + 6;
        if (U16(result + 6) != 0xFFFF) {  // a number
          emit(REC_NUMBER, rec, 14);
          break;
        }
        switch (result[0]) {
          case 0:  // a text, in the STRING record that follows
            pendingText = true;
            std::copy(rec, rec + 6, pendingCell);
            break;
          case 1: {  // a truth value
            uint8_t body[8] = {rec[0], rec[1], rec[2], rec[3], rec[4], rec[5], result[2], 0};
            emit(REC_BOOLERR, body, sizeof body);
            break;
          }
          case 2:  // an error
            setAside.push_back({s, U16(rec), U16(rec + 2), true, result[2]});
            break;
          case 3:  // the empty text
            setAside.push_back({s, U16(rec), U16(rec + 2), false, 0});
            break;
          default:
            break;
        }
        break;
      }
      case REC_STRING: {
        if (!pendingText) break;
        pendingText = false;
        // The check made sure that the text fits the record; a LABEL holds
        // as much of it as fits one record.
        const size_t count = U16(rec);
        if (count == 0) {
          setAside.push_back({s, U16(pendingCell), U16(pendingCell + 2), false, 0});
          break;
        }
        const size_t header = biff8 ? 3 : 2;
        const size_t charSize = biff8 && (rec[2] & 0x01) ? 2 : 1;
        const size_t room = (maxRecord - 6 - header) / charSize;
        const size_t kept = std::min(count, room);
        std::vector<uint8_t> body(pendingCell, pendingCell + 6);
        Put16(body, static_cast<uint32_t>(kept));
        if (biff8) body.push_back(rec[2] & 0x01);
        body.insert(body.end(), rec + header, rec + header + kept * charSize);
        emit(REC_LABEL, body.data(), body.size());
        break;
      }
      default:
        emit(id, rec, len);
        break;
    }
  }
  // The sheet list points at the substreams' new places.
  for (size_t field : sheetListFields) {
    const uint32_t old = U32(&out[field]);
    for (const auto& m : moved)
      if (m.first == old) PutU32(out, field, m.second);
  }
  stream.swap(out);
}
