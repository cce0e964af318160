// CSortedStringList: the lines of a sorted list box. Every added line takes
// its place in alphabetical order, compared without regard to ASCII case
// (lines that differ only in case keep the case-sensitive order); a line equal
// to lines already there goes after them. Not thread-safe: one owner thread.
#ifndef WIQ_SORTED_STRING_LIST_H
#define WIQ_SORTED_STRING_LIST_H

#include <string>
#include <vector>

class CSortedStringList {
 public:
  void ResetContent() { m_Lines.clear(); }
  // Inserts the line at its sorted place and returns its position.
  size_t AddString(const std::string& line);
  const std::vector<std::string>& GetLines() const { return m_Lines; }
  size_t GetCount() const { return m_Lines.size(); }

  // The order of the list: negative, zero or positive as a sorts before,
  // with or after b.
  static int Compare(const std::string& a, const std::string& b);

 private:
  std::vector<std::string> m_Lines;
};

#endif
