#pragma once

#include <cstdint>

namespace tvx {

// Days since 1 January 1899 (day 0).
void DateSerial(int16_t month, int16_t day, int16_t year, int32_t& serial);
int IsLeapYear(uint16_t year);

}  // namespace tvx
