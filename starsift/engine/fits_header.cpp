#include "fits_header.h"

#include <cmath>
#include <numbers>

#include "c_format.h"
#include "fits_wcs.h"
#include "sky_position_text.h"

namespace starsift {
namespace {

constexpr size_t kMaxFitsText = 68;
constexpr int kScaleDecimals = 12;

class CardList {
public:
    void Integer(const char* keyword, long long value) {
        FitsCard card;
        card.keyword = keyword;
        card.kind = FitsCardKind::Integer;
        card.integer = value;
        cards_.push_back(std::move(card));
    }
    // Infinite or undefined values have no FITS form: such a card is left out.
    void Real(const char* keyword, double value, int decimals = 6, const char* comment = "") {
        if (!std::isfinite(value)) {
            return;
        }
        FitsCard card;
        card.keyword = keyword;
        card.kind = FitsCardKind::Real;
        card.real = value == 0.0 ? 0.0 : value;  // no "-0.000000"
        card.decimals = decimals;
        card.comment = comment;
        cards_.push_back(std::move(card));
    }
    void Text(const char* keyword, const std::string& value) {
        FitsCard card;
        card.keyword = keyword;
        card.kind = FitsCardKind::Text;
        card.text = FitsText(value);
        cards_.push_back(std::move(card));
    }
    void Comment(const std::string& text) {
        FitsCard card;
        card.keyword = "COMMENT";
        card.kind = FitsCardKind::Comment;
        card.text = text;
        cards_.push_back(std::move(card));
    }
    std::vector<FitsCard> Take() { return std::move(cards_); }

private:
    std::vector<FitsCard> cards_;
};

}  // namespace

std::string FitsText(const std::string& text) {
    std::string clean;
    size_t written = 0;  // a quote takes two characters in the card
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        const char kept = (u >= 32 && u <= 126) ? c : '?';
        const size_t width = kept == '\'' ? 2 : 1;
        if (written + width > kMaxFitsText) {
            break;
        }
        clean.push_back(kept);
        written += width;
    }
    while (!clean.empty() && clean.back() == ' ') {
        clean.pop_back();
    }
    return clean;
}

std::vector<FitsCard> BuildFitsCards(const FitsHeaderValues& v) {
    CardList cards;
    cards.Real("BSCALE", 1.0, 1);
    cards.Real("BZERO", 0.0, 1);
    cards.Real("PEDESTAL", 0.0, 1);
    if (v.frameRate != 0.0f) {
        cards.Real("EXPOSURE", 1.0f / v.frameRate);
    }
    cards.Text("DATE-OBS", v.dateObs);
    cards.Text("SWCREATE", v.software);
    if (v.focalLength > 0.0f) {
        cards.Real("FOCALLEN", v.focalLength);
    }
    cards.Integer("XBINNING", 1);
    cards.Integer("HWBIN", 0);
    cards.Integer("HISPEED", 0);
    cards.Integer("YBINNING", 1);
    if (v.aperture > 0.0f) {
        cards.Real("APTDIA", v.aperture);
    }
    if (v.pixelSize > 0.0f) {
        cards.Real("XPIXSZ", v.pixelSize);
        cards.Real("YPIXSZ", v.pixelSize);
    }
    if (!v.telescope.empty()) {
        cards.Text("TELESCOP", v.telescope);
    }
    if (!v.observer.empty()) {
        cards.Text("OBSERVER", v.observer);
    }
    // The sky position carries the right ascension in hours, as the mount reports it and as
    // the filter interface names it; the text and the RA card keep that unit, and the world
    // coordinates below get degrees.
    cards.Text("OBJCTRA", FormatRightAscension(v.raHours));
    cards.Text("OBJCTDEC", FormatDeclination(v.decDegrees));
    cards.Real("RA", v.raHours, 6, "right ascension in hours");
    cards.Real("DEC", v.decDegrees, 6, "declination in degrees");
    cards.Text("CRTYPE1", "RA---TAN");
    cards.Text("CRTYPE2", "DEC--TAN");
    // CTYPEn and CRVALn are the standard names of the projection and of the reference point;
    // without them no reader finds the sky position in the world coordinates.
    cards.Text("CTYPE1", "RA---TAN");
    cards.Text("CTYPE2", "DEC--TAN");
    cards.Real("CRVAL1", static_cast<double>(v.raHours) * 15.0);
    cards.Real("CRVAL2", v.decDegrees);
    cards.Integer("CRPIX1", v.width / 2);
    cards.Integer("CRPIX2", v.height / 2);
    const FitsWcs wcs = ComputeFitsWcs(v.westAngle, v.northAngle, v.pixelSize, v.focalLength);
    // Six decimals of a degree would keep only three digits of a scale of arc-seconds per
    // pixel; the scale cards carry twelve.
    cards.Real("CDELT1", wcs.cdelt1, kScaleDecimals);
    cards.Real("CDELT2", wcs.cdelt2, kScaleDecimals);
    cards.Real("CROTA1", wcs.rotation);
    cards.Real("CROTA2", wcs.rotation);
    cards.Real("CD1_1", wcs.cd11, kScaleDecimals);
    cards.Real("CD1_2", wcs.cd12, kScaleDecimals);
    cards.Real("CD2_1", wcs.cd21, kScaleDecimals);
    cards.Real("CD2_2", wcs.cd22, kScaleDecimals);
    cards.Comment(FormatC("= QVANGLEW %f", wcs.angleWest));
    cards.Comment(FormatC("= QVANGLEN %f", wcs.angleNorth));
    cards.Comment(FormatC("= QVPARITY %d", wcs.parity));
    cards.Comment("= NFRAMES 1");
    cards.Comment(FormatC("= INT60 %d", v.int60 ? 1 : 0));
    cards.Comment(FormatC("= STARLOCK %d", v.starLock ? 1 : 0));
    if (v.frameRate > 0.0f) {
        cards.Comment(FormatC("= FRAMERATE %f", static_cast<double>(v.frameRate)));
    }
    if (v.pixelSize > 0.0f && v.focalLength > 0.0f) {
        const double arcsecPerPixel = static_cast<double>(v.pixelSize) / v.focalLength * 180.0 /
                                      1000.0 / std::numbers::pi * 3600.0;
        cards.Real("SCALE", arcsecPerPixel);
        cards.Real("PIXSCALE", arcsecPerPixel);
    }
    return cards.Take();
}

}  // namespace starsift
