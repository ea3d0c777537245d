/*
 * Converts a SettingsRecord to and from its fixed 2088-byte little-endian disk image, fills in the
 * defaults, and repairs or names the catalogue fields. VisitFields hands every field with its
 * offset, in disk order, to a visitor. SerializeSettingsRecord runs a Writer over that list into a
 * zero-filled buffer. ParseSettingsRecord runs a Reader over the first kSize bytes, then judges
 * the tag and the text terminators. The Writer's running position turns a gap or overlap in the
 * offset list into an exception on every serialisation, and its final position must equal kSize.
 */
#include "app/core/settings_record.h"

#include <bit>
#include <stdexcept>
#include <type_traits>

#include "platform/win_path.h"

namespace velmora::app {
namespace {

// The one list of the record's fields in disk order. Writer, reader and the
// terminator check all walk it, so they cannot disagree about the layout.
template <class Record, class Visitor>
void VisitFields(Record& r, Visitor&& visit) {
  using O = SettingsRecord::Offset;
  visit(O::recordTag, r.recordTag);
  visit(O::reserved1, r.reserved1);
  visit(O::ppmxlFolder, r.ppmxlFolder);
  visit(O::accessMode, r.accessMode);
  visit(O::magnitudeFrom, r.magnitudeFrom);
  visit(O::magnitudeTo, r.magnitudeTo);
  visit(O::passBand, r.passBand);
  // Padding and reserved arrays are listed like real fields, so the Writer can account for every
  // byte between offsets; passBand is one byte at 280 and padding281 fills 281 to 283.
  visit(O::padding281, r.padding281);
  visit(O::reserved2, r.reserved2);
  visit(O::maxShiftPixels, r.maxShiftPixels);
  visit(O::padding292, r.padding292);
  visit(O::maxTiltDegrees, r.maxTiltDegrees);
  visit(O::scaleError, r.scaleError);
  visit(O::centroidToolPath, r.centroidToolPath);
  visit(O::linearSolverPath, r.linearSolverPath);
  visit(O::speedOptimization, r.speedOptimization);
  visit(O::referenceCatalog, r.referenceCatalog);
  visit(O::focalLengthMm, r.focalLengthMm);
  visit(O::defaultOrientation, r.defaultOrientation);
  visit(O::reserved3, r.reserved3);
  visit(O::observatoryCode, r.observatoryCode);
  visit(O::contact, r.contact);
  visit(O::email, r.email);
  visit(O::observer, r.observer);
  visit(O::measurer, r.measurer);
  visit(O::telescope, r.telescope);
  visit(O::catalogName, r.catalogName);
  visit(O::stepByStep, r.stepByStep);
  visit(O::highPrecision, r.highPrecision);
  visit(O::quadraticSolverPath, r.quadraticSolverPath);
  visit(O::cubicSolverPath, r.cubicSolverPath);
  visit(O::flipNorthDown, r.flipNorthDown);
  visit(O::mirrorEastRight, r.mirrorEastRight);
  visit(O::forcedPixelSize, r.forcedPixelSize);
  visit(O::forcedRotation, r.forcedRotation);
  visit(O::forcePixelSize, r.forcePixelSize);
  visit(O::forceRotation, r.forceRotation);
  visit(O::defaultPlateOrder, r.defaultPlateOrder);
  visit(O::padding1363, r.padding1363);
  visit(O::useWcsForRaDec, r.useWcsForRaDec);
  visit(O::reserved4, r.reserved4);
  visit(O::catalogServiceBase, r.catalogServiceBase);
}

// Type tests the visitors use to pick a byte-copy path for FixedText and raw byte arrays, ahead of
// the integral and double paths.
template <class T>
struct IsFixedText : std::false_type {};
template <std::size_t N>
struct IsFixedText<FixedText<N>> : std::true_type {};

template <class T>
struct IsByteArray : std::false_type {};
template <std::size_t N>
struct IsByteArray<std::array<std::uint8_t, N>> : std::true_type {};

// Writes each field little-endian at its offset and checks that the fields
// follow each other without a gap or an overlap up to the record's end.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  template <class T>
  void operator()(std::size_t offset, const T& value) {
    // next_ is where the previous field ended, so each listed offset must equal the sum of the
    // earlier sizes; passBand at 280 leaves next_ at 281, which padding281 must match.
    if (offset != next_) throw std::logic_error("settings record fields are not contiguous");
    if constexpr (IsFixedText<T>::value || IsByteArray<T>::value) {
      for (auto byte : Bytes(value)) Put(static_cast<std::uint8_t>(byte));
    } else if constexpr (std::is_same_v<T, double>) {
      // The double's bit pattern goes out as eight bytes, lowest first.
      PutLittleEndian(std::bit_cast<std::uint64_t>(value), 8);
    } else {
      static_assert(std::is_integral_v<T>);
      using U = std::make_unsigned_t<T>;
      // Going through the unsigned type makes negative values shift cleanly. For example,
      // recordTag 1961 (0x7A9) is written as A9 07 00 00.
      PutLittleEndian(static_cast<U>(value), sizeof(T));
    }
  }

  // One past the last byte written; SerializeSettingsRecord requires this to equal kSize.
  std::size_t end() const { return next_; }

 private:
  template <class T>
  static const auto& Bytes(const T& value) {
    if constexpr (IsFixedText<T>::value) {
      return value.bytes();
    } else {
      return value;
    }
  }
  void PutLittleEndian(std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Put(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  // Indexes into the caller's string rather than appending, so the buffer must already be sized;
  // SerializeSettingsRecord creates it with kSize zero bytes.
  void Put(std::uint8_t byte) { out_[next_++] = static_cast<char>(byte); }

  std::string& out_;
  std::size_t next_ = 0;
};

class Reader {
 public:
  // Reads at the offsets it is given with no contiguity check; the caller must pass at least kSize
  // bytes, which ParseSettingsRecord checks first.
  explicit Reader(std::string_view in) : in_(in) {}

  template <class T>
  void operator()(std::size_t offset, T& value) {
    if constexpr (IsFixedText<T>::value) {
      for (std::size_t i = 0; i < value.bytes().size(); ++i) value.bytes()[i] = in_[offset + i];
      // One text field without its zero byte marks the whole image; the flag is only read after
      // all fields are filled.
      if (!value.IsTerminated()) unterminated_ = true;
    } else if constexpr (IsByteArray<T>::value) {
      for (std::size_t i = 0; i < value.size(); ++i) value[i] = Byte(offset + i);
    } else if constexpr (std::is_same_v<T, double>) {
      value = std::bit_cast<double>(GetLittleEndian(offset, 8));
    } else {
      static_assert(std::is_integral_v<T>);
      using U = std::make_unsigned_t<T>;
      // The bytes are assembled as unsigned, then converted back, so FF FF FF FF in an int32 field
      // reads as -1.
      value = static_cast<T>(static_cast<U>(GetLittleEndian(offset, sizeof(T))));
    }
  }

  bool unterminated() const { return unterminated_; }

 private:
  std::uint8_t Byte(std::size_t at) const { return static_cast<std::uint8_t>(in_[at]); }
  std::uint64_t GetLittleEndian(std::size_t offset, std::size_t size) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{Byte(offset + i)} << (8 * i);
    return value;
  }

  std::string_view in_;
  bool unterminated_ = false;
};

}  // namespace

void SetDefaultSettings(SettingsRecord& record, const std::string& programFolder) {
  std::string folder = programFolder;
  // An empty folder becomes a lone backslash. "C:\Velmora" gives "C:\Velmora\Spotwell.exe".
  if (folder.empty() || folder.back() != '\\') folder += '\\';

  // Resetting first leaves every reserved and padding byte, and any field not set below, at zero.
  record = SettingsRecord{};
  record.recordTag = SettingsRecord::kValidTag;
  record.ppmxlFolder.Set("D:\\PPMXL\\");
  record.accessMode = 1;
  record.magnitudeFrom.Set("0");
  record.magnitudeTo.Set("19");
  record.passBand = 'G';
  record.reserved2 = 15000;
  record.maxShiftPixels = 200;
  record.maxTiltDegrees = 2.0;
  record.scaleError = 0.02;
  // A program folder too long for the field leaves a cut path; the setup
  // dialog checks at opening that the programs exist and says so.
  record.centroidToolPath.Set(folder + "Spotwell.exe");
  record.linearSolverPath.Set(folder + "Gridfix1.exe");
  record.speedOptimization = 1;
  record.referenceCatalog = static_cast<std::int32_t>(ReferenceCatalogId::GaiaEsa);
  record.focalLengthMm = 2153;
  record.defaultOrientation = 1;
  record.reserved3 = 18;
  record.observatoryCode.Set("130");
  record.contact.Set("---");
  record.email.Set("-@-");
  record.observer.Set("---");
  record.measurer.Set("---");
  record.telescope.Set("---");
  record.catalogName.Set("GAIA-DR3");
  record.stepByStep = 1;
  record.highPrecision = 0;
  record.quadraticSolverPath.Set(folder + "Gridfix2.exe");
  record.cubicSolverPath.Set(folder + "Gridfix3.exe");
  record.flipNorthDown = 0;
  record.mirrorEastRight = 0;
  record.forcedPixelSize = 1.0;
  record.forcedRotation = 0.0;
  record.forcePixelSize = 0;
  record.forceRotation = 0;
  record.defaultPlateOrder = '1';
  record.useWcsForRaDec = 0;
  record.catalogServiceBase.Set(kDefaultCatalogServiceBase);
}

void SetDefaultSettings(SettingsRecord& record) {
  std::string folder;
  try {
    folder = platform::CurrentFolderWindows();
  } catch (const platform::PathError&) {
    // As the settings file itself, the programs fall back to drive C:'s root.
    folder = "c:\\";
  }
  SetDefaultSettings(record, folder);
}

std::string SerializeSettingsRecord(const SettingsRecord& record) {
  // The zero fill is what the Writer's indexed writes rely on, and it is also the image of every
  // byte no field changes.
  std::string bytes(SettingsRecord::kSize, '\0');
  Writer writer(bytes);
  VisitFields(record, writer);
  // Catches an offset list that stops short of kSize, which the contiguity check alone cannot see.
  if (writer.end() != SettingsRecord::kSize) {
    throw std::logic_error("settings record fields do not end at the record's size");
  }
  return bytes;
}

std::optional<SettingsRecord> ParseSettingsRecord(std::string_view bytes,
                                                  SettingsRecordCheck* check) {
  // Reports the reason only when the caller asked for one; the result is empty in every refused
  // case.
  auto refuse = [&](SettingsRecordCheck why) -> std::optional<SettingsRecord> {
    if (check) *check = why;
    return std::nullopt;
  };
  // The length check comes before reading, so the Reader never indexes past the data.
  if (bytes.size() < SettingsRecord::kSize) return refuse(SettingsRecordCheck::TooShort);
  SettingsRecord record;
  // Bytes beyond kSize are dropped here.
  Reader reader(bytes.substr(0, SettingsRecord::kSize));
  VisitFields(record, reader);
  // The tag is judged before the terminators, so an image with both faults reports WrongTag.
  if (record.recordTag != SettingsRecord::kValidTag) return refuse(SettingsRecordCheck::WrongTag);
  if (reader.unterminated()) return refuse(SettingsRecordCheck::UnterminatedText);
  if (check) *check = SettingsRecordCheck::Valid;
  return record;
}

bool RepairCatalogServiceBase(SettingsRecord& record) {
  std::string base = record.catalogServiceBase.str();
  if (base.size() >= 4 && base[0] != ' ') return false;
  record.catalogServiceBase.Set(kDefaultCatalogServiceBase);
  return true;
}

std::optional<std::string_view> CatalogNameFor(std::int32_t referenceCatalog) {
  // Any int32 can be cast to this fixed-type enum; values outside the enumerators reach the
  // default branch.
  switch (static_cast<ReferenceCatalogId>(referenceCatalog)) {
    case ReferenceCatalogId::Ppmxl:
      return "PPMXL";
    case ReferenceCatalogId::Other:
      return "???";
    case ReferenceCatalogId::GaiaEsa:
    case ReferenceCatalogId::GaiaVizier:
      return "GAIA-DR3";
    // None (0), StarListFile (4) and unknown values give nothing, so StoreSetupValues leaves
    // catalogName as it was.
    default:
      return std::nullopt;
  }
}

}  // namespace velmora::app
