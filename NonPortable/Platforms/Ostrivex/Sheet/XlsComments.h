// Cell comments as BIFF8 records. A comment is a hidden text box (a drawing
// shape of the sheet) tied to its cell by a NOTE record; a spreadsheet
// program shows the box while the pointer rests on the cell and marks the
// cell with a red corner.
//
// Records:
//  - workbook globals: one MSODRAWINGGROUP with the drawing group (the shape
//    id clusters of every sheet's drawing);
//  - each sheet with comments: its drawing, split over MSODRAWING records,
//    with an OBJ (note) and a TXO (the text, in CONTINUE records) after each
//    comment's shape, then one NOTE per comment.
//
// Shape ids: the drawing of sheet s has id s + 1 and the shape ids from
// (64 s + 1) x 1024 on, 64 clusters of 1024 per sheet; a sheet holds at most
// XLS_MAX_SHEET_COMMENTS comments and only the first XLS_MAX_COMMENT_SHEETS
// sheets can carry comments. The text of a comment is plain (one font) and at
// most XLS_MAX_COMMENT_TEXT characters (UTF-16 units); the author has 1 to
// XLS_MAX_COMMENT_AUTHOR characters (the file format's limits for the NOTE
// record: Excel refuses a comment without an author).
#ifndef WIQ_SHEET_XLS_COMMENTS_H
#define WIQ_SHEET_XLS_COMMENTS_H

#include <string>

#include "SheetData.h"

constexpr size_t XLS_MAX_COMMENT_TEXT = 32767;
constexpr size_t XLS_MAX_COMMENT_AUTHOR = 54;
constexpr size_t XLS_MAX_SHEET_COMMENTS = 65535;
constexpr size_t XLS_MAX_COMMENT_SHEETS = 1000;

// True when the comment can be written as it stands; else false with a
// sentence saying why. Any thread.
bool CheckXlsComment(const XLS_COMMENT_T& comment, std::string& problem);

// Declared in SheetData.h:
// void WriteDrawingGroup(CBiffWriter& w, const std::vector<size_t>& commentsPerSheet);
//   Nothing when no sheet has comments. Throws CSheetException when a sheet
//   beyond XLS_MAX_COMMENT_SHEETS or more than XLS_MAX_SHEET_COMMENTS
//   comments on one sheet are asked for.
// void WriteSheetComments(CBiffWriter& w, size_t sheetIndex, const std::vector<XLS_COMMENT_T>&
// comments);
//   Nothing for an empty list. Throws CSheetException (before writing) for a
//   comment that CheckXlsComment refuses and for the limits above.

#endif
