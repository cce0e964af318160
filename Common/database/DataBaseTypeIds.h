// Data-type ids of data-base values. The id fixes a value's layout and unit;
// every id with bit 15 set carries a signed value. The conversion registry
// (DBConversion.h) ties the plain quantities together.
#ifndef WIQ_DATA_BASE_TYPE_IDS_H
#define WIQ_DATA_BASE_TYPE_IDS_H

#include <cstdint>

namespace DATA_BASE_TYPE_IDS {
enum : uint16_t {
  // Positions.
  POSITION = 60,            // PACKED_POSITION_STRUCT_T on the selected chart datum
  WGS84_POSITION = 201,     // PACKED_POSITION_STRUCT_T on WGS 84
  MM_POSITION = 115,        // MM_POSITION_STRUCT_T on the selected chart datum
  WGS84_MM_POSITION = 193,  // MM_POSITION_STRUCT_T on WGS 84
  LORAN_POSITION = 177,     // LORAN_POSITION_STRUCT_T
  LONG_LAT = 32790,         // i32, one latitude or longitude in 1e-7 degree
  DEG_MIN = 116,            // DEG_MIN_STRUCT_T

  // Time and date.
  DATE = 3,                     // u16 days since 1970-01-01
  TIME = 4,                     // u32 time in 1e-4 second
  SECONDS = 5,                  // u32 seconds
  HOURS_MINUTES_SECONDS = 124,  // HOURS_MINUTES_SECONDS_STRUCT_T
  YEAR_DAY_MONTH = 125,         // YEAR_DAY_MONTH_STRUCT_T

  // Temperatures.
  KELVIN_X100 = 18,                   // u16, 0.01 kelvin
  CELSIUS_X10 = 32923,                // i16, 0.1 degree Celsius
  FAHRENHEIT_X10 = 32895,             // i16, 0.1 degree Fahrenheit
  CELSIUS_DIFFERENCE_X10 = 32948,     // i16, difference in 0.1 degree Celsius
  FAHRENHEIT_DIFFERENCE_X10 = 32949,  // i16, difference in 0.1 degree Fahrenheit

  // Lengths, unsigned 32-bit.
  METRES = 126,
  DECIMETRES = 14,
  KILOMETRES_X100 = 13,
  KILOMETRES_X100_B = 112,  // a second quantity in the same unit as 13
  NAUTICAL_MILES_X100 = 110,
  STATUTE_MILES_X100 = 111,
  NAUTICAL_MILES = 79,
  NAUTICAL_MILES_X10 = 80,
  // Lengths, unsigned 16-bit.
  DECIMETRES_U16 = 11,
  FEET_U16 = 75,
  FATHOMS_U16 = 156,
  // Lengths, signed.
  DECIMETRES_I32 = 32818,
  FATHOMS_I32 = 32946,
  FATHOMS_X10_I32 = 32953,
  FEET_I32 = 32947,
  CENTIMETRES_I16 = 32963,

  // Angles.
  ANGLE_RAD_X10000 = 42,             // u16, 1e-4 radian
  SIGNED_ANGLE_RAD_X10000 = 32785,   // i16, 1e-4 radian
  ANGLE_DEGREES = 107,               // u16, degrees
  ANGLE_DEGREES_X10 = 106,           // u16, 0.1 degree
  ANGLE_HALF_DEGREES = 76,           // u16, 0.5 degree
  SIGNED_ANGLE_DEGREES = 32856,      // i16, degrees
  SIGNED_ANGLE_DEGREES_X10 = 32876,  // i16, 0.1 degree
  MAGNETIC_VARIATION = SIGNED_ANGLE_RAD_X10000,

  // Speeds, u16. Knots, metres per second, kilometres and miles per hour count
  // in one common step; the _FINE ids in steps ten times smaller.
  SPEED_KNOTS = 77,
  SPEED_METRES_PER_SECOND = 0,
  SPEED_KILOMETRES_PER_HOUR = 109,
  SPEED_MILES_PER_HOUR = 154,
  SPEED_KNOTS_FINE = 78,
  SPEED_METRES_PER_SECOND_FINE = 1,
  // i16 metres per second in steps a hundred times smaller than the common one.
  SIGNED_SPEED_METRES_PER_SECOND_FINEST = 32770,
  // Signed speeds (i16) in the common step, and metres per second ten times finer.
  SIGNED_SPEED_KNOTS = 32944,
  SIGNED_SPEED_KILOMETRES_PER_HOUR = 32967,
  SIGNED_SPEED_MILES_PER_HOUR = 32968,
  SIGNED_SPEED_METRES_PER_SECOND_FINE = 32936,

  // Pressure, u16.
  PRESSURE_BAR = 20,
  PRESSURE_ATMOSPHERES = 205,       // same step as PRESSURE_BAR
  PRESSURE_ATMOSPHERES_X100 = 204,  // steps a hundred times larger

  // A pair tied by the factor 0.004: i16 source, u8 destination.
  SCALED_I16_32798 = 32798,
  SCALED_U8_167 = 167,

  // Settings.
  LORAN_CHAIN = 186,       // u8, chain 0 to 15
  LORAN_SLAVE1 = 187,      // u8, slave 0 to 4
  LORAN_SLAVE2 = 188,      // u8, slave 0 to 4
  LORAN_TD_OFFSET1 = 189,  // i32, 0.1 microsecond
  LORAN_TD_OFFSET2 = 190,  // i32, 0.1 microsecond
  DATUM = 32931,           // i16, chart datum number, 0 = WGS 84
  BEARING_MODE = 132,      // u8, 0 true bearings, otherwise magnetic
};
}  // namespace DATA_BASE_TYPE_IDS

#endif
