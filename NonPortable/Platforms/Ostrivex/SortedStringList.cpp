#include "SortedStringList.h"

#include <algorithm>

namespace {

unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

}  // namespace

int CSortedStringList::Compare(const std::string& a, const std::string& b) {
  // Byte-wise on the folded text, so the order does not depend on the
  // process's locale.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = FoldCase((unsigned char)a[i]), cb = FoldCase((unsigned char)b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

size_t CSortedStringList::AddString(const std::string& line) {
  auto it = std::upper_bound(
      m_Lines.begin(), m_Lines.end(), line,
      [](const std::string& l, const std::string& r) { return Compare(l, r) < 0; });
  size_t nPlace = (size_t)(it - m_Lines.begin());
  m_Lines.insert(it, line);
  return nPlace;
}
