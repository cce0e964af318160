// Helpers for the file dialogs that need no window: reading the dialogs'
// filter texts and completing a name typed without an extension.
#ifndef WIQ_FILE_DIALOG_TEXT_H
#define WIQ_FILE_DIALOG_TEXT_H

#include <string>
#include <utility>
#include <vector>

// Splits a filter text of '|'-separated description and pattern pairs, ended
// by an empty field ("Nerova Archives(*.fsh)|*.fsh||"), into its pairs. A
// description without a pattern is dropped.
std::vector<std::pair<std::string, std::string>> SplitFileFilter(const char* pFilter);

// The path with ".<extension>" added when its file name (after the last '/')
// has no extension; an empty extension adds nothing. A name whose only dot is
// its first character (".hidden") counts as having no extension.
std::string ApplyDefaultExtension(const std::string& path, const char* pExtension);

#endif
