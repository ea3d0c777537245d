// The ten centroid parameters that Spotwell takes from the centroid setup
// file "C:\CODE\centroid.setup", kept by Velmora as texts, with the file's
// writer and Velmora's reader.
//
// File layout, ten lines in the order of the parameters: the value part of
// the text left-justified in columns 1 to 10, then from column 11 the
// parameter's comment ending with carriage return and line feed. Spotwell
// reads line 1 columns 1-7 as a logical, lines 2-7 columns 1-5 as reals and
// lines 8-10 columns 1-3 as integers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::app {

inline constexpr const char* kCentroidSetupPath = "C:\\CODE\\centroid.setup";
inline constexpr const char* kCentroidSetupFolder = "c:\\CODE";
inline constexpr const char* kCentroidSetupErrorText = "error create c:\\CODE\\centroid.setup ! ";

// The width of the value field of each line.
inline constexpr std::size_t kCentroidValueWidth = 10;
// The longest line the reader takes at once; a longer line is read in pieces.
inline constexpr std::size_t kCentroidMaxLine = 255;

struct CentroidSetup {
  static constexpr std::size_t kCount = 10;
  // verbose mode, inner and outer sky annulus, gain, wraparound threshold,
  // SNR threshold, rejection threshold, minimum and maximum aperture,
  // aperture step.
  std::array<std::string, kCount> texts;

  bool operator==(const CentroidSetup&) const = default;
};

// The default texts and the comments written after the values, in order.
extern const std::array<std::string_view, CentroidSetup::kCount> kCentroidDefaults;
extern const std::array<std::string_view, CentroidSetup::kCount> kCentroidComments;

// The labels the centroid parameter dialog shows beside the ten values.
extern const std::array<std::string_view, CentroidSetup::kCount> kCentroidLabels;

// The value part of a text: its leading characters with codes from 46 ('.')
// to 127. A blank, a sign, a comma or a control character ends it.
std::string_view CentroidValuePart(std::string_view text);

// The file's bytes for the ten texts. A value part longer than the ten
// columns is cut to ten, so the comment always starts in column 11.
std::string FormatCentroidSetup(const CentroidSetup& setup);

// Why Spotwell would not take the ten texts as they stand: the first value
// it would refuse, by its label, with the values it accepts; empty when it
// takes them all. A text must be written as it is typed (a value part has
// no sign, blank or comma) and fit the columns Spotwell reads. `field`, when
// given, receives the index of the refused text.
std::string CentroidSetupProblem(const CentroidSetup& setup, int* field = nullptr);

// Sets the ten default texts; writes nothing.
void SetDefaultCentroidSetup(CentroidSetup& setup);

// Writes the file (creating "c:\CODE" when needed) through a temporary file
// and a rename. When it cannot be written: "error create c:\CODE\centroid.setup ! "
// and false.
bool SaveCentroidSetup(const CentroidSetup& setup);

// Why Spotwell would stop on the centroid setup file before it measures any
// image: the file is there but cannot be read (a folder, a FIFO or a device
// in its place, a huge file, no permission, an I/O error, a symbolic link to
// a file that is not there), or it is cut short (fewer than its ten records,
// the missing ones named), named with the reason and "; Spotwell measures
// nothing with it". Nothing when it is whole, empty or missing (the
// defaults then stand in).
std::optional<std::string> CentroidSetupReadRefusal();

// Reads the file into the ten texts: each record is its line (at most 255
// characters) up to the first blank, or the whole line with its line end when
// it has none; a file cut short repeats its last line. A missing or empty
// file, or a minimum aperture (record 8) that does not read as a non-zero
// number, gives the defaults, written to the file, and false. A file that is
// there but cannot be read is named in a message and kept as it is; the
// defaults stand in, and false. A value outside the range Spotwell takes is
// shown in a message ("Setup error: record N of the setup file ... gives
// ...; it must be from ... to ...") and replaced by the value setup held,
// when that one is in range, or else by the default.
bool LoadCentroidSetup(CentroidSetup& setup);

}  // namespace velmora::app
