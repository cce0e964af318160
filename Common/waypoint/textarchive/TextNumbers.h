// Numbers of the desktop text archive as text, the same in every locale.
//
// The ".zpt" file is read by a desktop navigation program on other machines,
// so a number must look the same whatever the process's locale says (a
// decimal comma would make every position unreadable there). These helpers
// never consult the locale: they follow the "C" locale's printf and strtod
// forms exactly.
//
// Stateless functions; any thread may call them.
#ifndef WIQ_TEXT_NUMBERS_H
#define WIQ_TEXT_NUMBERS_H

#include <cstdint>
#include <string>

namespace TEXT_NUMBERS {

// Appends value as printf's "%0.15f" in the "C" locale: fixed point, exactly
// 15 digits after the point, a leading "-" when negative. Correctly rounded.
void AppendFixed15(std::string* pOut, double value);
// Appends value as printf's "%d".
void AppendInt(std::string* pOut, int64_t value);

// The standard decimal conversion (strtod in the "C" locale): leading white
// space skipped, an optional sign, then the longest prefix that is a decimal
// or hexadecimal floating-point number, "inf", "infinity" or "nan"; 0.0 when
// there is none. A number beyond the range of double gives +-infinity, one
// too small for it +-0.0, as strtod does.
double ParseDouble(const std::string& text);

// The standard integer conversion (atoi in the "C" locale): leading white
// space skipped, an optional sign and the decimal digits that follow; 0 when
// there are none. A value beyond int saturates at INT_MIN or INT_MAX.
int ParseInt(const std::string& text);

}  // namespace TEXT_NUMBERS

#endif
