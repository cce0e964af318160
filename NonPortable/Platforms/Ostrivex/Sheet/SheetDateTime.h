// Date-time values of the OLE convention, which the spreadsheet component
// uses for every date and time: days since 30 December 1899 (day 0), the time
// of day as the fraction of a day. For days before day 0 the fraction still
// counts forward from midnight (-1.25 is 29 December 1899, 06:00).
//
// A spreadsheet stores the same moment as a serial number of its 1900 date
// system, which counts 29 February 1900 as a day: serial 1 is 1 January 1900,
// serial 61 is 1 March 1900 and equals the OLE value from there on; a serial
// below 1 is a time of day without a date. The helpers below convert between
// the two and refuse moments the file cannot hold.
//
// All functions are pure, locale-independent and safe on any thread.
#ifndef WIQ_SHEET_DATE_TIME_H
#define WIQ_SHEET_DATE_TIME_H

#include <string>

struct SHEET_DATE_TIME_T {
  int year = 1899;
  int month = 12;  // 1..12
  int day = 30;    // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
};

// Builds the OLE value of a date and time. False (out untouched) when a part
// is out of range or the year is outside 100..9999.
bool OleDateFromParts(const SHEET_DATE_TIME_T& parts, double& ole);
// Splits an OLE value, rounded to the nearest second. False for a value
// outside the years 100..9999 or not a number.
bool OleDateToParts(double ole, SHEET_DATE_TIME_T& parts);

// OLE value to the spreadsheet's serial number. False for moments before
// 1 January 1900 that are not a bare time of day (OLE values below 0 and from
// 1 to 2), and after the year 9999.
bool ExcelSerialFromOle(double ole, double& serial);
// Serial number to OLE value. False for negative serials, the fictitious
// 29 February 1900 (serials 60 to 61) and serials after the year 9999.
bool OleFromExcelSerial(double serial, double& ole);

// Text forms without locale: "YYYY-MM-DD", "HH:MM:SS" for a bare time of day
// (OLE 0 <= value < 1) or "YYYY-MM-DD HH:MM:SS"; midnight dates drop the time.
std::string OleDateToText(double ole);
// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]", "HH:MM[:SS]" (a time alone is
// a time of day on day 0) with optional surrounding blanks. False otherwise.
bool OleDateFromText(const std::string& text, double& ole);

#endif
