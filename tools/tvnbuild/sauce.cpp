// What an .ans file's SAUCE record says, for the report, and what the reader
// will see where it asks for something the viewer does not do.
#include <cctype>

#include "tools/tvnbuild/tvnbuild.h"

namespace {

// SAUCE fields are code page 437 and the report is UTF-8, hence the conversion. An empty field
// gives none without quotes, so a title that really reads none still looks different.
std::string Quoted(const std::string& cp437) {
    return cp437.empty() ? "none" : "\"" + SauceTextUtf8(cp437) + "\"";
}

// CCYYMMDD as a date, where it is one.
std::string DateText(const std::string& date) {
    // Only the shape is checked, eight digits: 12345678 becomes 1234-56-78. Anything else, an
    // empty field too, is shown as it stands by Quoted.
    bool digits = date.size() == 8;
    // isdigit is undefined for a negative value, and a code page 437 byte above 7Fh can be one as
    // a plain char; the cast prevents that.
    for (char c : date) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits) return Quoted(date);
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

}  // namespace

std::string SauceSummary(const SauceRecord& s) {
    std::string text = "SAUCE: title " + Quoted(s.title) + ", author " + Quoted(s.author) +
                       ", group " + Quoted(s.group) + ", date " + DateText(s.date);
    // Data type 1 is SAUCE's character type, where the size counts columns and rows; for the
    // others the type number is printed in its place.
    if (s.dataType == 1) {
        text += ", " + std::to_string(SauceWidth(s)) + " x " + std::to_string(SauceHeight(s));
    } else {
        text += ", data type " + std::to_string(s.dataType) + " (not character art)";
    }
    // Blinking, letter spacing and font are printed only where the record's type has these flags,
    // so the report claims nothing about them elsewhere.
    if (SauceHasTextFlags(s)) {
        text += SauceIceColours(s) ? ", iCE colours" : ", blinking";
        const int spacing = SauceLetterSpacing(s);
        text += spacing == 0 ? ", letter spacing not given"
                             : ", " + std::to_string(spacing) + "-dot letters";
        text += ", font " + Quoted(s.font);
    }
    // A count of 1 gives "1 comment line"; a count of 3 whose block was not found gives "3 comment
    // lines announced but not found".
    if (s.commentCount > 0) {
        text += ", " + std::to_string(s.commentCount) + " comment line" +
                (s.commentCount == 1 ? "" : "s") +
                (s.commentsFound ? "" : " announced but not found");
    }
    return text;
}

// The checks are independent, so one record can give several notices, and an empty list means that
// none applied. drawnRows serves only the wording of the height notice.
std::vector<std::string> SauceNotices(const SauceRecord& s, const std::string& file,
                                      int drawnRows) {
    std::vector<std::string> notices;
    const int width = SauceWidth(s);
    // A width of 80 fits exactly, and 0 is taken as no width given; neither gets a notice.
    if (width > 80) {
        notices.push_back(file + ": SAUCE width " + std::to_string(width) +
                          ": the viewer is 80 columns wide and wraps every row at column 80, so "
                          "the reader sees each longer row broken onto the next; redraw the "
                          "piece at 80 columns");
    } else if (width > 0 && width < 80) {
        notices.push_back(file + ": SAUCE width " + std::to_string(width) +
                          ": the reader sees the piece at the left of the viewer's 80 columns, "
                          "black to its right; nothing to do unless it should be widened");
    }
    if (!SauceFontIsVga(s)) {
        notices.push_back(file + ": SAUCE font " + Quoted(s.font) +
                          ": the viewer draws the VGA's code page 437 font, so the reader sees "
                          "other letter shapes than the artist's; check it in "
                          "scripts/review-pictures before it goes in");
    }
    if (SauceIceColours(s)) {
        notices.push_back(file +
                          ": SAUCE asks for iCE colours (bright backgrounds): the viewer opens "
                          "blinking, so the reader sees blinking cells until they press F3; say "
                          "\"press F3\" where the issue leads to the picture");
    }
    const int height = SauceHeight(s);
    // Height 1500 still passes and 1501 is the first to be reported. The record's figure is only
    // compared here; the rows really drawn come from the caller.
    if (height > 1500) {
        notices.push_back(file + ": SAUCE height " + std::to_string(height) +
                          " rows, more than the 1500 the viewer keeps; the art itself draws " +
                          std::to_string(drawnRows) +
                          " rows and the reader sees those; mend the record's height");
    }
    return notices;
}
