// CIniReader: reads single values out of an ini-style text file, the form of
// the desktop text archive: section headers, a name in square brackets, each
// followed by entry lines of a key, "=" and a value.
//
// Lookup rules:
// - A header line is a line whose first character is "[". It answers a
//   section when the characters after "[" are the whole section name,
//   compared without regard to case (ASCII letters only, whatever the
//   locale), followed by "]"; what follows the "]" is not examined. The first
//   header of the file that answers wins. An empty name answers no header.
// - The entries of a section are the lines after its header up to the next
//   line that begins with "[", or the end of the file. A line holds a key
//   when it begins with the key, compared without regard to case, directly
//   followed by "=": blanks count as characters, so "Name = X" does not hold
//   "Name", and neither does "NameX=1". The value is everything after the
//   first "=" up to the end of the line. The first line that holds the key
//   wins.
// - Lines end with LF or CR LF; the CR is not part of the line. A line is
//   one line however long it is.
// - A missing file, section or key gives the caller's default. A key that is
//   there with nothing after "=" gives the empty text from GetString and the
//   default from GetDouble and GetInt.
// Numbers are converted as TextNumbers.h says, never by the locale.
//
// The file is read once, by the constructor, and an index of its headers is
// built then; the first lookup in a section indexes that section's keys. A
// whole archive therefore reads in time linear in its length, with the
// answers the rules above give. The reader never writes and keeps no handle
// open.
//
// A reader has no lock; one task at a time uses it.
#ifndef WIQ_INI_READER_H
#define WIQ_INI_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CIniReader {
 public:
  // Reads the file. One that cannot be opened or read leaves the reader
  // without a file: every lookup then gives its default.
  explicit CIniReader(std::string path);
  virtual ~CIniReader();
  CIniReader(const CIniReader&) = delete;
  CIniReader& operator=(const CIniReader&) = delete;

  // Whether the file could be read.
  bool IsOpen() const { return m_bOpen; }
  // Whether the file is there but could not be read (no access, a folder, a
  // read error), as against a file that does not exist. Either way every
  // lookup gives its default.
  bool ReadFailed() const { return m_bReadFailed; }

  // *pValue := the value of the key in the section, or the default; returns
  // the length of *pValue (saturated at INT_MAX).
  int GetString(std::string section, std::string key, std::string defaultValue,
                std::string* pValue);
  // GetString with the empty text as default; the empty text gives
  // defaultValue, any other text TEXT_NUMBERS::ParseDouble (0.0 when it does
  // not begin with a number).
  double GetDouble(std::string section, std::string key, double defaultValue);
  // The same with TEXT_NUMBERS::ParseInt.
  int GetInt(std::string section, std::string key, int defaultValue);

 private:
  // The key in the section whose entries begin at m_SectionPosition.
  int FindKey(const std::string& key, const std::string& defaultValue, std::string* pValue) const;
  // Indexes the keys of the section whose entries begin at nPosition.
  void IndexSection(size_t nPosition);
  // The position after the first header that answers the section, or npos.
  size_t FindSection(const std::string& section) const;
  // The line that starts at nPosition: its length without the line end, and
  // in *pNext the position of the line after it.
  size_t LineAt(size_t nPosition, size_t* pNext) const;
  static int Length(const std::string& text);

  // The section found last, as the caller spelled it, and the position of
  // the line after its header: a lookup in the same section starts there.
  std::string m_Section;
  size_t m_SectionPosition = 0;

  bool m_bOpen = false;
  bool m_bReadFailed = false;
  std::string m_Text;
  // Folded name of a header -> position after that header line, for the
  // first header of each name. The name is what stands between "[" and the
  // first "]"; names that hold "]" themselves are found by walking
  // m_HeaderLines.
  std::unordered_map<std::string, size_t> m_Headers;
  std::vector<size_t> m_HeaderLines;
  // The entries of the section at m_SectionPosition: every line with a
  // "=", in file order, its key being the text before the first "=" (so a
  // key that holds "=" is never there, as the rules say), and an open
  // addressing table of their folded keys that holds the first line of each
  // key (index + 1; 0 for a free slot).
  struct ENTRY_T {
    size_t nKeyPosition;
    size_t nKeyLength;
    size_t nValuePosition;
    size_t nValueLength;
  };
  std::vector<ENTRY_T> m_SectionKeys;
  std::vector<uint32_t> m_KeySlots;
  bool m_bSectionIndexed = false;
};

#endif
