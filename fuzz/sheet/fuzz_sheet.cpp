// Opens arbitrary bytes as a workbook file through the spreadsheet component
// and reads every cell of the first two sheets with each of the value
// conversions. A failed open (CSheetException) is the expected outcome for
// most inputs; a crash, a sanitizer report or a leak is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Sheet.h"
#include "XlsReader.h"

// libgsf (1.14.50) leaks one directory entry of a compound file whose
// directory reaches an entry a second time (or names one past its limit):
// its internal ole_dirent_new allocates the 80-byte entry, with the entry's
// UTF-8 name and its collation key (gsf_msole_sorting_key_new), then fails
// its check "!seen_before->data[entry]" and drops it, logging a CRITICAL
// message; gsf_infile_msole_new still returns a usable file. That memory is
// the library's own and cannot be freed from here. ole_dirent_new is a
// static function and Debian ships no symbols for it, so the report shows it
// as a nameless frame of libgsf-1.so.114; the first named frame above it is
// gsf_infile_msole_new, and that is the narrowest pattern that matches.
// Everything allocated inside that call is therefore not reported (the
// reader releases the compound file it returns on every path); every other
// leak still is. corpus/dirent-seen-twice.xls is such a file. The full
// unwinding lets the report see the library's frames, which carry no frame
// pointers.
extern "C" const char* __lsan_default_suppressions() { return "leak:gsf_infile_msole_new\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {
std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_sheet_XXXXXX";
  const int fd = mkstemp(&path[0]);
  if (fd < 0) std::abort();
  close(fd);
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TempPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  // Read as the waypoint import reads: two sheets by name or position, part
  // of their rows and columns, texts cut.
  {
    static const XLS_READ_BOUNDS_T bounds = {{"Waypoints", 1, 1001, 15, 255},
                                             {"Groups", 2, 65536, 2, 32}};
    XLS_WORKBOOK_T partial;
    std::string message;
    if (ReadXlsWorkbook(path, partial, message, &bounds) == XLS_READ_OK) {
      // No cell beyond the widest bound.
      for (const XLS_SHEET_T& sheet : partial.sheets)
        for (const auto& entry : sheet.cells)
          if (XlsKeyColumn(entry.first) >= 15) std::abort();
    }
  }

  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  if (!app) std::abort();
  CSheetWorkbook* book = nullptr;
  try {
    book = &app->Workbooks().Open(path);
  } catch (const CSheetException&) {
    return 0;
  }
  const int sheets = book->Worksheets().Count();
  for (int s = 1; s <= sheets && s <= 2; ++s) {
    CSheetWorksheet& ws = book->Worksheets().Item(s);
    // The cells that hold something; every other cell reads as empty.
    for (const auto& entry : book->Data().sheets[static_cast<size_t>(s - 1)].cells) {
      const CSheetValue value =
          ws.Range(CellName(XlsKeyRow(entry.first), XlsKeyColumn(entry.first))).Value();
      std::string text;
      double number = 0.0;
      double when = 0.0;
      value.ToText(text);
      value.ToDouble(number);
      value.ToDateTime(when);
    }
    ws.Range("A1").Value();
    ws.Range("IV65536").Value();
  }
  book->Close(false);
  return 0;
}
