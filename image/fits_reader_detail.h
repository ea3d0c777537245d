// The FITS reader's own pieces, shared by its files: the working state of
// one load, the header pass over the cards, and the helpers both use.
// Not for use outside the reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/sip_distortion.h"

namespace velmora::image::detail {

inline constexpr const char* kTimeConflict = " Warning !!  possible conflict to time keyword  ";

// A character that the header parsers skip as "'0' or below": blanks,
// quotes, punctuation, '0' itself and bytes above 127.
inline bool AtOrBelowZero(char c) { return static_cast<signed char>(c) <= '0'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline std::string Sub(const std::string& text, std::size_t pos,
                       std::size_t count = std::string::npos) {
  if (pos >= text.size()) return "";
  return text.substr(pos, count);
}

inline constexpr double kDegreesPerRadian = 57.2957795130823;

// The card as its text: cut at the first NUL byte, as a C string would be.
std::string CardText(std::string_view card);
// Value field: columns 11 on, cut before a '/' in columns 31-40, else after
// column 40; apostrophes become blanks.
std::string CardValue(const std::string& text);
double ToDouble(const std::string& value);
int ToInt(const std::string& value);

// A time text of decimal hours, for a UT card without ':'; nothing for a
// value that is not an hour of one day.
std::optional<std::string> DecimalHoursText(double hours);

// The date one day before year-month-day.
void PreviousDay(int& year, int& month, int& day);

// Working state of one load, shared by the header pass and the derived values.
struct FitsLoadState {
  bool extendSeen = false;
  bool cdSeen = false, raFound = false, decFound = false;
  bool utSeen = false, midSeen = false;
  bool exposureSeen = false;  // a card gave the exposure
  // The first card of the exposure and of the start time, as shown in a
  // message ("EXPTIME = 60"); when another card states another one, both,
  // and the header then states none: which of them is right is not known.
  std::string exposureCard, exposureConflict, startConflict;
  // DATE-OBS or DATE-BEG gave the date of the start; DATE-END, as written,
  // when the header has it.
  bool startDateSeen = false;
  std::optional<std::string> endOfExposure;
  int xSign = 0, ySign = 0;
  float pltScale = 0;
  double cdelt1 = 0, cdelt2 = 0;  // degrees per pixel, as the cards gave them
  // The PC matrix (PC1_1, PC1_2, PC2_1, PC2_2; the entries a header leaves
  // out are those of the unit matrix) and CROTA2, when the header has them.
  bool pcSeen = false;
  double pc[4] = {1, 0, 0, 1};
  bool crota2Seen = false;
  double crota2 = 0;
  // CRVAL1 and CRVAL2, whatever the settings say of them.
  bool crval1Seen = false, crval2Seen = false;
  double crval1 = 0, crval2 = 0;
  // The frame's linear WCS in degrees per pixel (CD1_1, CD1_2, CD2_1, CD2_2):
  // the CD matrix, or the one CDELT and CROTA2 describe; set with wcsMatrix.
  bool wcsMatrix = false;
  double cd[4] = {0, 0, 0, 0};
  // Which CRPIX cards the header has (a reference pixel of 0 is one), and
  // the axis types (CTYPE1, CTYPE2) as written.
  bool crpixSeen[2] = {false, false};
  std::string ctype[2];
  // The SIP cards (A_ORDER, A_p_q ... BP_p_q) as read, and what the
  // projection would need that the sky model does not read: the first
  // distortion term PVi_j (as "PV2_1 = 0.98"), LONPOLE.
  std::vector<SipCard> sipCards;
  std::string pvCard;
  std::optional<double> lonpole;
  // Cards read as numbers whose values are none ("KEYWORD = value"), told
  // in one message after the header.
  std::vector<std::string> unreadCards;
  // The tangent projection of the header's world coordinates when it gives
  // them whole; why they were not taken, when they name another projection.
  std::optional<SkyModel> tangent;
  std::string tangentRefused;
  // How far the pixel axes stray from square on the sky (degrees).
  double skewDegrees = 0;
};

enum class CardResult { Continue, Refused };

class HeaderPass {
 public:
  HeaderPass(FitsImage& image, FitsLoadState& state, const FitsLoadSettings& settings,
             const std::string& path)
      : im_(image), st_(state), settings_(settings), path_(path) {}

  // Before the cards: what the cards of a header, bytes up to end, hold
  // that decides how earlier cards are read (whether it has DATE-OBS).
  void LookAhead(std::string_view bytes, std::size_t end);
  CardResult Apply(std::string_view rawCard);
  // After the last card: the date cards that only stand in for a missing
  // observation date (see DeferredDate).
  void Finish();

 private:
  bool Is(const char* keyword) const { return key_ == keyword; }
  // The keyword without its trailing blanks.
  std::string TrimmedKey() const;
  // The index in the PC matrix (row by row) of a PCi_j card, also in the
  // old spelling PC00i00j; -1 for any other card.
  int PcEntry() const {
    for (int k = 0; k < 4; ++k) {
      const char i = static_cast<char>('1' + k / 2), j = static_cast<char>('1' + k % 2);
      if (key_ == std::string{'P', 'C', i, '_', j, ' ', ' ', ' '} ||
          key_ == std::string{'P', 'C', '0', '0', i, '0', '0', j}) {
        return k;
      }
    }
    return -1;
  }
  // DATE-OBS, or DATE-BEG in its place; mayBeMiddle: "mid" in the card (in
  // any case) says the time is the middle of the exposure.
  void DateCard(bool guardedByUt, bool mayBeMiddle);
  // Whether a card's start time (normalised, "hh:mm:ss.sss"), written to
  // a unit of `unit` seconds, becomes the start: a card that states the
  // start already read more coarsely (the same time cut or rounded to its
  // digits) leaves the finer reading in place, whatever their order.
  bool TakesStartTime(const std::string& time, double unit);
  struct StartReading {
    double secondsOfDay, unit;
    std::string card;  // as a message shows it
  };
  // The card being read, as a message shows it ("TIME-OBS = '21:30:00'").
  std::string CardShown() const;
  std::optional<StartReading> start_;
  // DATE (when the file was written) and DATE-AVG (the middle of the
  // exposure) give the observation's date and time only when no card gives
  // its start (DATE-OBS, DATE-BEG, SHUTOUTC), whatever the order of the
  // cards; DATE-AVG goes before DATE, and a time card before the time either
  // of them holds.
  struct DeferredDate {
    bool present = false;
    std::string text, value;
    bool utSeenBefore = false;
  };
  void Defer(DeferredDate& date) { date = {true, text_, value_, st_.utSeen}; }
  DeferredDate fileDate_, averageDate_;
  bool observationDateSeen_ = false;
  bool dateObsInHeader_ = false;
  bool timeCardSeen_ = false;
  void ShutOpenCard();
  void CentreCard();
  std::optional<double> CoordinateValue(bool ra);
  // The card's number; nothing for a card without a value, and nothing,
  // the card noted as unread, for a value that is no number.
  std::optional<double> Number();
  void NoteUnread(const fits::CardValueText& value);
  // The load refused for this card's value, with `why` in the message.
  CardResult Refuse(const std::string& why);

  FitsImage& im_;
  FitsLoadState& st_;
  const FitsLoadSettings& settings_;
  const std::string& path_;
  std::string text_, key_, value_;
};

}  // namespace velmora::image::detail
