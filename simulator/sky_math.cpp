/*
 * Converts civil UTC times to Unix milliseconds, Unix milliseconds to local mean sidereal time,
 * and equatorial coordinates to altitude and azimuth for a site. A typical path runs
 * UnixMsFromCalendar into LocalSiderealHours, whose result goes with right ascension, declination
 * and latitude into EquatorialToHorizontal. The wrapping helpers keep hours in [0, 24) and azimuth
 * in [0, 360).
 */
#include "simulator/sky_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvale::sim {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kMsPerDay = 86400000.0;
// Julian day of 1970-01-01 00:00 UTC, so Unix days plus this constant give a Julian day.
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kJ2000JulianDay = 2451545.0;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from 1 March, so the leap day falls at the end of a year; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Floor division for negative years: year -1 falls in era -1, not era 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Day of the year counted from 1 March: 1 March gives (153*0+2)/5 + 0 = 0, and 1 January
    // (month 1 becomes 10) gives (1530+2)/5 = 306.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 days make one 400-year era; subtracting 719468 shifts the count so that 1970-01-01
    // gives 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

double WrapDegrees(double degrees) {
    const double wrapped = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its first argument, so negative input lands in (-360, 0] and is
    // shifted up: -30 becomes 330.
    return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

}  // namespace

std::int64_t UnixMsFromCalendar(const CalendarTime& utc) {
    const std::int64_t days =
        DaysFromCivil(utc.year, static_cast<unsigned>(utc.month), static_cast<unsigned>(utc.day));
    const std::int64_t seconds = days * 86400 + utc.hour * 3600 + utc.minute * 60 + utc.second;
    return seconds * 1000 + utc.millisecond;
}

double WrapHours(double hours) {
    const double wrapped = std::fmod(hours, 24.0);
    return wrapped < 0 ? wrapped + 24.0 : wrapped;
}

double LocalSiderealHours(std::int64_t unixMs, double longitudeDeg) {
    const double daysSinceJ2000 =
        static_cast<double>(unixMs) / kMsPerDay + kUnixEpochJulianDay - kJ2000JulianDay;
    // Greenwich mean sidereal time in hours, linear in days since J2000: 18.697 h at the J2000
    // instant, and about 24.066 h more per solar day before wrapping.
    const double gmst = 18.697374558 + 24.06570982441908 * daysSinceJ2000;
    // Longitude in degrees becomes hours at 15 degrees per hour; east longitudes add.
    return WrapHours(gmst + longitudeDeg / 15.0);
}

HorizontalPosition EquatorialToHorizontal(double raHours, double decDeg, double lstHours,
                                          double latitudeDeg) {
    const double hourAngle = (lstHours - raHours) * 15.0 * kDegToRad;
    const double dec = decDeg * kDegToRad;
    const double lat = latitudeDeg * kDegToRad;
    const double sinAlt =
        std::sin(lat) * std::sin(dec) + std::cos(lat) * std::cos(dec) * std::cos(hourAngle);
    HorizontalPosition position;
    // Rounding can push sinAlt just past ±1, where asin would return NaN.
    position.altitudeDeg = std::asin(std::clamp(sinAlt, -1.0, 1.0)) / kDegToRad;
    // Azimuth runs from North through East. The minus sign puts objects with a negative hour
    // angle, east of the meridian, between 0 and 180.
    const double azimuth = std::atan2(
        -std::cos(dec) * std::sin(hourAngle),
        std::sin(dec) * std::cos(lat) - std::cos(dec) * std::sin(lat) * std::cos(hourAngle));
    position.azimuthDeg = WrapDegrees(azimuth / kDegToRad);
    return position;
}

}  // namespace corvale::sim
