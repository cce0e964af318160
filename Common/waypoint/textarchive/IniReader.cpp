#include "IniReader.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "TextNumbers.h"

namespace {

// Case folding of ASCII letters only: the file is bytes, and a locale's idea
// of case for bytes above 127 must not change which header or key answers.
inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

std::string FoldText(const char* p, size_t n) {
  std::string out(p, n);
  for (char& c : out) c = Fold(c);
  return out;
}

}  // namespace

CIniReader::CIniReader(std::string path) {
  std::FILE* pFile = std::fopen(path.c_str(), "rb");
  if (pFile == nullptr) return;
  char buffer[65536];
  bool bFailed = false;
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof(buffer), pFile);
    m_Text.append(buffer, n);
    if (n < sizeof(buffer)) {
      bFailed = std::ferror(pFile) != 0;
      break;
    }
  }
  std::fclose(pFile);
  if (bFailed) {
    // A folder, or a read error: the reader has no file rather than half of one.
    m_Text.clear();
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
    if (position != m_SectionPosition || m_SectionKeys.empty()) IndexSection(position);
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
  m_SectionKeys.clear();
  for (size_t pos = nPosition; pos < m_Text.size();) {
    size_t next = 0;
    const size_t length = LineAt(pos, &next);
    const char* pLine = m_Text.data() + pos;
    if (length > 0 && pLine[0] == '[') break;  // the next section begins
    const void* pEquals = std::memchr(pLine, '=', length);
    if (pEquals != nullptr) {
      const size_t keyLength = (size_t)(static_cast<const char*>(pEquals) - pLine);
      m_SectionKeys.emplace(FoldText(pLine, keyLength),
                            VALUE_T{pos + keyLength + 1, length - keyLength - 1});
    }
    pos = next;
  }
}

int CIniReader::FindKey(const std::string& key, const std::string& defaultValue,
                        std::string* pValue) const {
  const auto it = m_SectionKeys.find(FoldText(key.data(), key.size()));
  if (it == m_SectionKeys.end())
    *pValue = defaultValue;
  else
    pValue->assign(m_Text, it->second.nPosition, it->second.nLength);
  return Length(*pValue);
}
