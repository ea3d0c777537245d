// The reject texts Spotwell writes from column 13 of a catalogue star's
// line when it leaves the star's trail out of the standards. A chain run's
// verdict reads them back from the second run's log to say why a plate
// had too few standards.
#pragma once

#include <array>
#include <cstddef>

namespace velmora::common {

// A long trail whose centre along it its ends cannot place (second run
// only): they are too faint, or another catalogue star's trail runs past
// one of them side by side.
inline constexpr const char* kTrailEndsTooFaint = "  reject - trail ends too faint";
inline constexpr const char* kNeighbourTrailAlongside = "  reject - neighbour trail alongside";

// A trail whose shape lies beyond the Chauvenet limit of the others'.
inline constexpr const char* kTrailTooLongOrShort = "  reject - trail too long or short";
inline constexpr const char* kTrailTooWideOrNarrow = "  reject - trail too wide or narrow";
inline constexpr const char* kTrailTooSteepOrShallow = "  reject - trail too steep or shallow";

// Every one of them, those whose centres cannot be placed first.
inline constexpr std::array<const char*, 5> kTrailRejections{
    kTrailEndsTooFaint, kNeighbourTrailAlongside, kTrailTooLongOrShort, kTrailTooWideOrNarrow,
    kTrailTooSteepOrShallow};
inline constexpr std::size_t kUnplacedTrailRejections = 2;

}  // namespace velmora::common
