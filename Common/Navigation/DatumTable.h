// The constant table of geodetic datums, indexed by the datum number that the
// data base stores (0 is WGS 84). Each row carries the differences of its
// local ellipsoid from WGS 84 and the translation from WGS 84 to the datum.
#ifndef WIQ_DATUM_TABLE_H
#define WIQ_DATUM_TABLE_H

#include <cstdint>

constexpr int DATUM_COUNT = 234;

struct DatumEntry {
  uint8_t usable;          // 1 a real datum; 0 the blank and user-defined rows
  double da;               // a(WGS 84) - a(local), metres
  double df;               // (f(WGS 84) - f(local)) x 10^4
  int16_t dx, dy, dz;      // translation from WGS 84 to the local datum, metres
  int32_t region;          // 0 worldwide, 1 Africa ... 9 Pacific, 12 placeholder
  int32_t classification;  // second classification value, not used in computation
  char code[4];            // three-letter code, NUL-terminated; may be empty or " "
  char subCode;            // area letter, 'M' mean solution, '*' none
  const char* name;
};

extern const DatumEntry DatumTable[DATUM_COUNT];

#endif
