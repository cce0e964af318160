// Saving a Workbook stream as an Excel 97-2003 file: an OLE2 compound file
// (through libgsf) holding one stream named "Workbook".
//
// SaveWorkbookFile replaces `path` atomically: the file is written to a new
// temporary file in the same folder, flushed to disk and renamed over the
// target. On success the target holds the complete new workbook; on failure
// it throws CSheetException, the temporary file is removed and an existing
// target is left exactly as it was. A target the caller may not write (a
// read-only file) or a folder is refused before anything is written. A relative path is taken from
// the process's current folder. A symbolic link is followed: the file it leads to is replaced
// (temporary file and rename in that file's folder) and the link stays; a link that leads nowhere
// is refused. Safe on any thread for different targets.
#ifndef WIQ_SHEET_COMPOUND_FILE_H
#define WIQ_SHEET_COMPOUND_FILE_H

#include <cstdint>
#include <string>
#include <vector>

void SaveWorkbookFile(const std::string& path, const std::vector<uint8_t>& workbookStream);

#endif
