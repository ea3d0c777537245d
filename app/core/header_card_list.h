// The FITS header as the header dialog edits it: a list of 80-character
// cards taken from the header text an image keeps, the rules for modifying
// and deleting a card (with the image values that follow a changed card),
// the text copied to the clipboard and the write-back into the header text.
// Window-free; the dialog shows the list and asks the questions.
#pragma once

#include <string>
#include <vector>

#include "image/fits_image.h"

namespace velmora::app {

inline constexpr const char* kKeyErrorText = "KEY ERROR  ? ";
inline constexpr const char* kKeyErrorEqualsText = "KEY ERROR (=) ?";
inline constexpr const char* kConfirmKeyChangedText = "Confirm key changed ? ";

// The cards of the header text, up to and including the END card. A header
// without an END card gives all its whole cards.
std::vector<std::string> HeaderCardList(const image::FitsImage& image);

// The value of an edited card: from its tenth character on, characters
// below '-' are skipped, and the value runs to the next such character.
std::string EditedCardValue(const std::string& cardText);

// Keywords whose cards cannot be deleted (the image's geometry and the
// structure of the file depend on them).
bool IsProtectedCard(const std::string& cardText);
// END and SIMPLE cards cannot be modified either.
bool IsFixedCard(const std::string& cardText);

// Modify: what the dialog does when "Modify Key" is pressed.
enum class ModifyOutcome {
  Replaced,      // the card in the list was replaced (cardText is the new line)
  TooShort,      // "KEY ERROR  ? "
  FixedCard,     // END or SIMPLE: nothing, no message
  NoEquals,      // "KEY ERROR (=) ?"
  NotConfirmed,  // the key changed and the user said no
};
// Checks cardText against list line `index`, asks through the message
// service when the key changed, updates the image values that follow the
// card (plate scale, focal length, centre), and replaces the line with the
// card made 80 characters long. cardText becomes the stored line.
ModifyOutcome ModifyCard(std::vector<std::string>& cards, int index, std::string& cardText,
                         image::FitsImage& image);

// Delete: the first 9 characters of cardText name the card; protected cards
// are kept silently, the others after "Confirm delete key ... ?". True when
// line `index` was removed.
bool DeleteCard(std::vector<std::string>& cards, int index, const std::string& cardText);

// The clipboard text: each card as 78 characters and CR LF, up to the END
// card, of which only the word END is kept.
std::string HeaderClipboardText(const image::FitsImage& image);

// Ok: the list written back over the header text, card by card up to the
// END card (the 80th character of each card keeps its old value); every
// byte after it, up to the header length, becomes a blank. The header
// length stays. Lines beyond the header length are not written.
void WriteBackHeaderCards(const std::vector<std::string>& cards, image::FitsImage& image);

// "Insert New Key": a blank card before line index (never before line 0's
// SIMPLE card, never past END). Returns the index of the new line.
int InsertBlankCard(std::vector<std::string>& cards, int index);

}  // namespace velmora::app
