// CXlsCellTable: the cells of one worksheet, kept flat by row.
//
// Every row is a vector of (key, cell) entries sorted by column; the rows
// themselves are a vector indexed by row number, grown up to the last row
// that holds a cell. Finding a cell is one index and a search among the at
// most 256 cells of its row; walking the table visits rows in order and the
// cells of each row in column order, which is the order the BIFF8 cell
// table needs. Memory follows the number of cells (plus one empty vector per
// row up to the last used row), not the area they span.
//
// The interface is a small part of std::map's, keyed by XlsCellKey(row,
// column), so that walks read `entry.first` (the key) and `entry.second`
// (the cell). Iterators and references stay valid until the next insertion
// into or erasure from the same row (or a clear).
//
// Not thread-safe; a plain value type like the rest of SheetData.h.
#ifndef WIQ_SHEET_CELLS_H
#define WIQ_SHEET_CELLS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <vector>

// Key of a cell: ordered by row, then column.
inline uint32_t XlsCellKey(uint32_t row, uint32_t col) { return (row << 8) | (col & 0xFFu); }
inline uint32_t XlsKeyRow(uint32_t key) { return key >> 8; }
inline uint32_t XlsKeyColumn(uint32_t key) { return key & 0xFFu; }

template <typename CELL>
class TXlsCellTable {
 public:
  struct ENTRY_T {
    uint32_t first;  // XlsCellKey(row, column)
    CELL second;
  };
  using ROW_T = std::vector<ENTRY_T>;

  template <bool CONST>
  class TIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ENTRY_T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<CONST, const ENTRY_T*, ENTRY_T*>;
    using reference = std::conditional_t<CONST, const ENTRY_T&, ENTRY_T&>;
    using ROWS_T = std::conditional_t<CONST, const std::vector<ROW_T>, std::vector<ROW_T>>;

    TIterator() = default;
    TIterator(ROWS_T* rows, size_t row, size_t pos) : m_pRows(rows), m_Row(row), m_Pos(pos) {
      SkipEmpty();
    }
    template <bool C = CONST, typename = std::enable_if_t<C>>
    TIterator(const TIterator<false>& o) : m_pRows(o.m_pRows), m_Row(o.m_Row), m_Pos(o.m_Pos) {}

    reference operator*() const { return (*m_pRows)[m_Row][m_Pos]; }
    pointer operator->() const { return &(*m_pRows)[m_Row][m_Pos]; }
    TIterator& operator++() {
      ++m_Pos;
      SkipEmpty();
      return *this;
    }
    TIterator operator++(int) {
      TIterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const TIterator& o) const { return m_Row == o.m_Row && m_Pos == o.m_Pos; }
    bool operator!=(const TIterator& o) const { return !(*this == o); }

   private:
    friend class TXlsCellTable;
    template <bool>
    friend class TIterator;
    void SkipEmpty() {
      while (m_pRows && m_Row < m_pRows->size() && m_Pos >= (*m_pRows)[m_Row].size()) {
        ++m_Row;
        m_Pos = 0;
      }
    }
    ROWS_T* m_pRows = nullptr;
    size_t m_Row = 0;
    size_t m_Pos = 0;
  };
  using iterator = TIterator<false>;
  using const_iterator = TIterator<true>;

  iterator begin() { return iterator(&m_Rows, 0, 0); }
  iterator end() { return iterator(&m_Rows, m_Rows.size(), 0); }
  const_iterator begin() const { return const_iterator(&m_Rows, 0, 0); }
  const_iterator end() const { return const_iterator(&m_Rows, m_Rows.size(), 0); }

  size_t size() const { return m_Size; }
  bool empty() const { return m_Size == 0; }
  void clear() {
    m_Rows.clear();
    m_Size = 0;
  }

  // The rows, for walks that go row by row; Row(r) of a row past the last
  // one in use is empty.
  size_t RowCount() const { return m_Rows.size(); }
  const ROW_T& Row(uint32_t row) const {
    static const ROW_T none;
    return row < m_Rows.size() ? m_Rows[row] : none;
  }
  ROW_T& MutableRow(uint32_t row) {
    if (row >= m_Rows.size()) m_Rows.resize(static_cast<size_t>(row) + 1);
    return m_Rows[row];
  }
  // Position of the first entry of the row whose column is not below col.
  static size_t LowerBound(const ROW_T& r, uint32_t col) {
    return static_cast<size_t>(
        std::lower_bound(r.begin(), r.end(), col,
                         [](const ENTRY_T& e, uint32_t c) { return XlsKeyColumn(e.first) < c; }) -
        r.begin());
  }
  // Inserts a cell at position pos of the row (the caller keeps the order).
  CELL& InsertAt(uint32_t row, size_t pos, uint32_t col, CELL cell) {
    ROW_T& r = MutableRow(row);
    auto it = r.insert(r.begin() + static_cast<std::ptrdiff_t>(pos),
                       ENTRY_T{XlsCellKey(row, col), std::move(cell)});
    ++m_Size;
    return it->second;
  }
  void EraseAt(uint32_t row, size_t pos) {
    ROW_T& r = m_Rows[row];
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(pos));
    --m_Size;
  }

  // The cell at (row, col), or none.
  CELL* Find(uint32_t row, uint32_t col) {
    if (row >= m_Rows.size()) return nullptr;
    ROW_T& r = m_Rows[row];
    const size_t pos = LowerBound(r, col);
    return pos < r.size() && XlsKeyColumn(r[pos].first) == col ? &r[pos].second : nullptr;
  }
  const CELL* Find(uint32_t row, uint32_t col) const {
    return const_cast<TXlsCellTable*>(this)->Find(row, col);
  }

  // The std::map-like part, by key.
  iterator find(uint32_t key) {
    const uint32_t row = XlsKeyRow(key), col = XlsKeyColumn(key);
    if (row >= m_Rows.size()) return end();
    const size_t pos = LowerBound(m_Rows[row], col);
    if (pos < m_Rows[row].size() && m_Rows[row][pos].first == key)
      return iterator(&m_Rows, row, pos);
    return end();
  }
  const_iterator find(uint32_t key) const {
    return const_iterator(const_cast<TXlsCellTable*>(this)->find(key));
  }
  CELL& operator[](uint32_t key) {
    const uint32_t row = XlsKeyRow(key), col = XlsKeyColumn(key);
    ROW_T& r = MutableRow(row);
    const size_t pos = LowerBound(r, col);
    if (pos < r.size() && r[pos].first == key) return r[pos].second;
    return InsertAt(row, pos, col, CELL());
  }
  const CELL& at(uint32_t key) const {
    const CELL* c = Find(XlsKeyRow(key), XlsKeyColumn(key));
    if (!c) throw std::out_of_range("no such cell");
    return *c;
  }
  size_t count(uint32_t key) const { return Find(XlsKeyRow(key), XlsKeyColumn(key)) ? 1 : 0; }
  // Appends after every cell there is (the reader fills rows in order);
  // a cell out of order goes to its place.
  CELL& Append(uint32_t row, uint32_t col, CELL cell) {
    ROW_T& r = MutableRow(row);
    if (r.empty() || XlsKeyColumn(r.back().first) < col) {
      r.push_back(ENTRY_T{XlsCellKey(row, col), std::move(cell)});
      ++m_Size;
      return r.back().second;
    }
    CELL& c = (*this)[XlsCellKey(row, col)];
    c = std::move(cell);
    return c;
  }

 private:
  std::vector<ROW_T> m_Rows;
  size_t m_Size = 0;
};

#endif
