// The conversion dialog's own texts, commands and file filters, shared by the
// dialog logic and the window layer so that both use the same words.
#ifndef WIQ_CONVERSION_TEXTS_H
#define WIQ_CONVERSION_TEXTS_H

// Captions.
#define WIQ_TEXT_DIALOG_CAPTION "Kelmora Waypoint File Conversion Utility"
#define WIQ_TEXT_ABOUT_CAPTION "About Ostrivex"
#define WIQ_TEXT_ABOUT_VERSION "Ostrivex Version 1.1"
#define WIQ_TEXT_ABOUT_LINE2 "Waypoint file conversion"
#define WIQ_TEXT_ABOUT_MENU "&About Ostrivex..."
#define WIQ_TEXT_CARD_TO_ZPT_MENU "Nerova Archive to Keltide Archive..."
#define WIQ_TEXT_ZPT_TO_CARD_MENU "Keltide Archive to Nerova Archive..."
#define WIQ_TEXT_OK "OK"
#define WIQ_TEXT_ABOUT_BUTTON "About"

// Lines of the result list.
#define WIQ_TEXT_CONVERTING_CARD "Converting Nerova Waypoints to Excel ...."
#define WIQ_TEXT_CONVERTING_EXCEL "Converting Excel Waypoints to Nerova ...."
#define WIQ_TEXT_COMPLETE "Conversion Complete"
#define WIQ_TEXT_FAILED "Conversion Failed"
#define WIQ_TEXT_DUPLICATES "ERROR : Waypoints with Duplicate Names"
#define WIQ_TEXT_MISSING_FIELDS "ERROR : Waypoints with Missing Fields"

// The message box of the synchronous conversions.
#define WIQ_TEXT_RESULT_CAPTION "Conversion Result"
#define WIQ_TEXT_SUCCESSFUL "Conversion Successful"

// File dialog filters: description and pattern pairs separated by '|', ended
// by an empty pair.
#define WIQ_FILTER_CARD "Nerova Archives(*.fsh)|*.fsh||"
#define WIQ_FILTER_EXCEL "Excel (*.xls)|*.xls||"
#define WIQ_FILTER_ZPT "Keltide Archives(*.zpt)|*.zpt||"

// Commands of the dialog.
enum {
  IDM_ABOUTBOX = 0x10,
  IDC_CARD_TO_ZPT = 1000,
  IDC_ZPT_TO_CARD = 1001,
  IDC_CARD_TO_EXCEL = 1002,
  IDC_EXCEL_TO_CARD = 1003,
  IDC_ABOUT = 1012,
};

#endif
