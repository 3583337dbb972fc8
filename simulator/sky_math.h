#pragma once

#include <cstdint>

#include "platform/calendar_time.h"

namespace corvale::sim {

inline constexpr double kArcsecPerDegree = 3600.0;
inline constexpr double kArcsecPerHourOfRa = 54000.0;  // 15 degrees of axis angle

inline constexpr double kArcsecPerRadian = 206264.80624709636;

// The focal length that gives pixels of `pixelMicrometres` an image scale of `arcsecPerPixel`.
inline double FocalLengthMetres(double pixelMicrometres, double arcsecPerPixel) {
    return pixelMicrometres * 1e-6 * kArcsecPerRadian / arcsecPerPixel;
}

// Milliseconds since 1970-01-01 00:00 UTC of a civil time in UTC.
std::int64_t UnixMsFromCalendar(const CalendarTime& utc);

// Local mean sidereal time in hours (0..24) at `unixMs` for a site at `longitudeDeg` (east
// positive).
double LocalSiderealHours(std::int64_t unixMs, double longitudeDeg);

// Wraps hours into 0..24.
double WrapHours(double hours);

struct HorizontalPosition {
    double altitudeDeg = 0;  // positive up
    double azimuthDeg = 0;   // North 0, increasing towards East, 0..360
};

// Where an object at right ascension `raHours` and declination `decDeg` stands in the sky of a
// site at latitude `latitudeDeg` when the local sidereal time is `lstHours`.
HorizontalPosition EquatorialToHorizontal(double raHours, double decDeg, double lstHours,
                                          double latitudeDeg);

}  // namespace corvale::sim
