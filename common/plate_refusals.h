// The plates Gridfix refuses: each with the code of its error routine, the
// message that ends its log and the exit status that names it to the
// program that ran it, so that a chain run's verdict can say why no report
// line came out from the status alone.
#pragma once

#include <array>

namespace velmora::common {

struct PlateRefusal {
  int errorCode;
  int exitStatus;
  const char* message;
};

inline constexpr PlateRefusal kTooFewToSolve{7, 3, "Too few standards to solve the plate!"};
inline constexpr PlateRefusal kNoValidSolution{8, 4, "No valid plate solution!"};
inline constexpr PlateRefusal kTooFewToCheck{9, 5, "Too few standards to check the plate!"};
inline constexpr PlateRefusal kPlatesDisagree{10, 6,
                                              "Plate and robust plate disagree at the objects!"};
inline constexpr PlateRefusal kScatterBeyondErrors{
    11, 7, "Standards scatter far beyond their measurement errors!"};
inline constexpr PlateRefusal kStandardContradicted{
    12, 8, "A standard lies far off the plate of the others!"};
inline constexpr std::array<PlateRefusal, 6> kPlateRefusals{
    kTooFewToSolve,  kNoValidSolution,     kTooFewToCheck,
    kPlatesDisagree, kScatterBeyondErrors, kStandardContradicted};

// The refusal of an error code, or of an exit status; nothing for any other.
inline const PlateRefusal* PlateRefusalOfCode(int code) {
  for (const PlateRefusal& refusal : kPlateRefusals) {
    if (refusal.errorCode == code) return &refusal;
  }
  return nullptr;
}
inline const PlateRefusal* PlateRefusalOfStatus(int status) {
  for (const PlateRefusal& refusal : kPlateRefusals) {
    if (refusal.exitStatus == status) return &refusal;
  }
  return nullptr;
}

}  // namespace velmora::common
