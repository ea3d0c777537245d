#include "image/fits_cards.h"

namespace velmora::image::fits {

bool CardStartsWith(std::string_view header, std::size_t at, std::string_view prefix) {
  return at + prefix.size() <= header.size() && header.substr(at, prefix.size()) == prefix;
}

std::size_t FindEndCard(std::string_view header) {
  for (std::size_t at = 0; at + 8 <= header.size(); at += kCardSize) {
    if (CardStartsWith(header, at, "END     ")) return at;
  }
  return std::string_view::npos;
}

std::size_t FindCard(std::string_view header, std::string_view prefix, bool skipFirst) {
  const std::size_t end = FindEndCard(header);
  const std::size_t limit = end == std::string_view::npos ? header.size() : end;
  for (std::size_t at = skipFirst ? kCardSize : 0; at < limit; at += kCardSize) {
    if (CardStartsWith(header, at, prefix)) return at;
  }
  return std::string_view::npos;
}

std::string MakeCard(std::string_view text) {
  std::string card(text.substr(0, kCardSize));
  card.resize(kCardSize, ' ');
  return card;
}

}  // namespace velmora::image::fits
