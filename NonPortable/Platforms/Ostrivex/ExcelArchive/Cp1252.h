// Text conversion between the store's 8-bit text and the spreadsheet
// component's UTF-8.
//
// Names and comments in the waypoint store are the card's bytes in the
// Windows-1252 code page. Cp1252ToUtf8 gives every byte its character; the
// five bytes that the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the control characters of the same value, as the platform's
// own conversion does, so that they come back unchanged. Utf8ToCp1252 gives
// each character its byte and "?" to a character that the code page cannot
// hold (and to a NUL, which no stored text can contain, and to bytes that are
// not UTF-8); the result is cut to at most maxBytes characters, which in a
// single-byte code page is always a character boundary.
//
// Pure functions; any thread.
#ifndef WIQ_CP1252_H
#define WIQ_CP1252_H

#include <cstddef>
#include <string>

std::string Cp1252ToUtf8(const std::string& cp1252);
std::string Utf8ToCp1252(const std::string& utf8, size_t maxBytes = std::string::npos);

#endif
