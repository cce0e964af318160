#include "IniReader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

#include "TextNumbers.h"

namespace {

// Case folding of ASCII letters only: the file is bytes, and a locale's idea
// of case for bytes above 127 must not change which header or key answers.
inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// <0, 0, >0 as the folded texts compare, byte by byte, unsigned.
int CompareFolded(const char* a, size_t na, const char* b, size_t nb) {
  const size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = (unsigned char)Fold(a[i]), y = (unsigned char)Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

// Sections with at most this many entry lines are searched line by line.
constexpr size_t LINEAR_SECTION_KEYS = 32;

// FNV-1a of the folded text.
uint32_t HashFolded(const char* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)Fold(p[i])) * 16777619u;
  return h;
}

std::string FoldText(const char* p, size_t n) {
  std::string out(p, n);
  for (char& c : out) c = Fold(c);
  return out;
}

}  // namespace

namespace {

// Reads the whole stream into *pText; false on a read error (a folder, a
// device that fails) or when the text does not fit in memory.
bool ReadAll(std::FILE* pFile, std::string* pText) {
  char buffer[65536];
  try {
    size_t n = std::fread(buffer, 1, sizeof(buffer), pFile);
    pText->append(buffer, n);
    if (n < sizeof(buffer)) return std::ferror(pFile) == 0;
    // A larger file: sized from its length when that can be told, so that
    // the rest goes straight into the text; read on to the real end anyway.
    const long here = std::ftell(pFile);
    if (here > 0 && std::fseek(pFile, 0, SEEK_END) == 0) {
      const long size = std::ftell(pFile);
      if (std::fseek(pFile, here, SEEK_SET) != 0) return false;
      if (size > here) pText->reserve((size_t)size + 1);
    }
    for (;;) {
      const size_t room = pText->capacity() - pText->size();
      if (room >= sizeof(buffer)) {
        const size_t old = pText->size();
        pText->resize(old + room);
        n = std::fread(&(*pText)[old], 1, room, pFile);
        pText->resize(old + n);
        if (n < room) return std::ferror(pFile) == 0;
      } else {
        n = std::fread(buffer, 1, sizeof(buffer), pFile);
        pText->append(buffer, n);
        if (n < sizeof(buffer)) return std::ferror(pFile) == 0;
      }
    }
  } catch (const std::exception&) {
    return false;  // too large to hold
  }
}

}  // namespace

CIniReader::CIniReader(std::string path) {
  errno = 0;
  std::FILE* pFile = std::fopen(path.c_str(), "rb");
  if (pFile == nullptr) {
    // Only a file that is not there is no failure.
    m_bReadFailed = errno != ENOENT && errno != ENOTDIR;
    return;
  }
  const bool bRead = ReadAll(pFile, &m_Text);
  std::fclose(pFile);
  if (!bRead) {
    // A folder, or a read error: the reader has no file rather than half of one.
    std::string().swap(m_Text);
    m_bReadFailed = true;
    return;
  }
  m_bOpen = true;

  for (size_t pos = 0; pos < m_Text.size();) {
    size_t next = 0;
    const size_t length = LineAt(pos, &next);
    if (length > 0 && m_Text[pos] == '[') {
      m_HeaderLines.push_back(pos);
      const char* pLine = m_Text.data() + pos;
      const void* pClose = std::memchr(pLine + 1, ']', length - 1);
      if (pClose != nullptr) {
        const size_t nameLength = (size_t)(static_cast<const char*>(pClose) - pLine) - 1;
        if (nameLength > 0) m_Headers.emplace(FoldText(pLine + 1, nameLength), next);
      }
    }
    pos = next;
  }
}

CIniReader::~CIniReader() = default;

size_t CIniReader::LineAt(size_t nPosition, size_t* pNext) const {
  const char* pStart = m_Text.data() + nPosition;
  const size_t rest = m_Text.size() - nPosition;
  const void* pFeed = std::memchr(pStart, '\n', rest);
  size_t length = pFeed != nullptr ? (size_t)(static_cast<const char*>(pFeed) - pStart) : rest;
  *pNext = nPosition + length + (pFeed != nullptr ? 1 : 0);
  if (length > 0 && pStart[length - 1] == '\r') --length;
  return length;
}

int CIniReader::Length(const std::string& text) {
  return text.size() > (size_t)INT_MAX ? INT_MAX : (int)text.size();
}

size_t CIniReader::FindSection(const std::string& section) const {
  if (section.empty()) return std::string::npos;
  if (section.find(']') == std::string::npos) {
    const auto it = m_Headers.find(FoldText(section.data(), section.size()));
    return it != m_Headers.end() ? it->second : std::string::npos;
  }
  // A name that holds "]" itself: the rule read line by line.
  for (size_t pos : m_HeaderLines) {
    size_t next = 0;
    const size_t length = LineAt(pos, &next);
    if (length < section.size() + 2) continue;
    const char* pName = m_Text.data() + pos + 1;
    bool bSame = true;
    for (size_t i = 0; i < section.size() && bSame; ++i) bSame = Fold(pName[i]) == Fold(section[i]);
    if (bSame && pName[section.size()] == ']') return next;
  }
  return std::string::npos;
}

int CIniReader::GetString(std::string section, std::string key, std::string defaultValue,
                          std::string* pValue) {
  if (!m_bOpen) {
    *pValue = defaultValue;
    return Length(*pValue);
  }
  if (m_Section.empty() || section != m_Section) {
    const size_t position = FindSection(section);
    if (position == std::string::npos) {
      *pValue = defaultValue;
      return Length(*pValue);
    }
    m_Section = section;
    if (position != m_SectionPosition || !m_bSectionIndexed) IndexSection(position);
  }
  return FindKey(key, defaultValue, pValue);
}

double CIniReader::GetDouble(std::string section, std::string key, double defaultValue) {
  std::string value;
  GetString(std::move(section), std::move(key), std::string(), &value);
  return value.empty() ? defaultValue : TEXT_NUMBERS::ParseDouble(value);
}

int CIniReader::GetInt(std::string section, std::string key, int defaultValue) {
  std::string value;
  GetString(std::move(section), std::move(key), std::string(), &value);
  return value.empty() ? defaultValue : TEXT_NUMBERS::ParseInt(value);
}

void CIniReader::IndexSection(size_t nPosition) {
  m_SectionPosition = nPosition;
  m_bSectionIndexed = true;
  m_SectionKeys.clear();
  for (size_t pos = nPosition; pos < m_Text.size();) {
    size_t next = 0;
    const size_t length = LineAt(pos, &next);
    const char* pLine = m_Text.data() + pos;
    if (length > 0 && pLine[0] == '[') break;  // the next section begins
    const void* pEquals = std::memchr(pLine, '=', length);
    if (pEquals != nullptr) {
      const size_t keyLength = (size_t)(static_cast<const char*>(pEquals) - pLine);
      m_SectionKeys.push_back(ENTRY_T{pos, keyLength, pos + keyLength + 1, length - keyLength - 1});
    }
    pos = next;
  }
  // A small section is searched line by line; a large one (a long route)
  // gets the table.
  m_KeySlots.clear();
  if (m_SectionKeys.size() <= LINEAR_SECTION_KEYS) return;
  size_t nSlots = 16;
  while (nSlots < 2 * m_SectionKeys.size()) nSlots *= 2;
  m_KeySlots.assign(nSlots, 0);
  const char* pText = m_Text.data();
  for (size_t i = 0; i < m_SectionKeys.size(); ++i) {
    const ENTRY_T& e = m_SectionKeys[i];
    for (size_t slot = HashFolded(pText + e.nKeyPosition, e.nKeyLength) & (nSlots - 1);;
         slot = (slot + 1) & (nSlots - 1)) {
      const uint32_t held = m_KeySlots[slot];
      if (held == 0) {
        m_KeySlots[slot] = (uint32_t)(i + 1);
        break;
      }
      const ENTRY_T& h = m_SectionKeys[held - 1];
      if (CompareFolded(pText + h.nKeyPosition, h.nKeyLength, pText + e.nKeyPosition,
                        e.nKeyLength) == 0)
        break;  // a later line of a key already held: the first one answers
    }
  }
}

int CIniReader::FindKey(const std::string& key, const std::string& defaultValue,
                        std::string* pValue) const {
  const char* pText = m_Text.data();
  if (m_KeySlots.empty()) {
    for (const ENTRY_T& e : m_SectionKeys)
      if (CompareFolded(pText + e.nKeyPosition, e.nKeyLength, key.data(), key.size()) == 0) {
        pValue->assign(m_Text, e.nValuePosition, e.nValueLength);
        return Length(*pValue);
      }
    *pValue = defaultValue;
    return Length(*pValue);
  }
  const size_t mask = m_KeySlots.size() - 1;
  for (size_t slot = HashFolded(key.data(), key.size()) & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = m_KeySlots[slot];
    if (held == 0) break;
    const ENTRY_T& e = m_SectionKeys[held - 1];
    if (CompareFolded(pText + e.nKeyPosition, e.nKeyLength, key.data(), key.size()) == 0) {
      pValue->assign(m_Text, e.nValuePosition, e.nValueLength);
      return Length(*pValue);
    }
  }
  *pValue = defaultValue;
  return Length(*pValue);
}
