// The object list file (the image's marked objects, beside the image with
// ".xy") and the trail profile export of the first marked object (".txt"
// with the exposure's date and times, ".csv" with the profile values).
//
// Numbers are written and read without the C library's locale, so a file
// written under any user locale reads back the same, here and in Spotwell.
#include "image/object_list_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "common/file_limits.h"
#include "image/coord_text.h"
#include "image/fits_image.h"
#include "image/float_sort.h"
#include "platform/message_service.h"
#include "platform/win_file.h"

namespace velmora::image {

std::string FitsImage::ObjectListPath() const { return directory + baseName + ".xy"; }

namespace {

// asInFile: the positions on the pixels of the file the image is named
// after; otherwise on the pixels in memory.
bool WriteObjectListAt(const FitsImage& image, const std::string& path, bool asInFile) {
  std::string bytes;
  const int rows = std::min(image.markedCount, kMaxMarkedObjects);
  for (int i = 0; i < rows; ++i) {
    double x = image.markedX[i], y = image.markedY[i], angle = image.markedAngle[i];
    if (asInFile) image.MarkedObjectInFile(i, x, y, angle);
    bytes += FormatObjectListLine(image.markedName[i], x, y, image.markedLength[i],
                                  image.markedWidth[i], angle);
  }
  if (!platform::WriteFileAtomic(path, bytes)) {
    platform::ShowMessage("Create file error ..." + path);
    return false;
  }
  return true;
}

}  // namespace

bool FitsImage::WriteObjectListFile() { return WriteObjectListAt(*this, ObjectListPath(), true); }

bool FitsImage::SaveFitsWithObjectList(const std::string& path) {
  if (!SaveFits(path)) return false;
  const ImageFileName names = SplitImageFileName(path);
  const std::string listPath = names.directory + names.baseName + ".xy";
  // The image is saved either way; a list that cannot be written is reported.
  if (markedCount > 0 || platform::FileExists(listPath)) WriteObjectListAt(*this, listPath, false);
  if (platform::SameFile(path, directory + baseName + "." + extension)) {
    rowsReversed = columnsReversed = 0;
  }
  return true;
}

ObjectListRead ReadObjectList(const std::string& path) {
  ObjectListRead read;
  const auto bytes = platform::ReadWholeFile(path, common::kObjectListFileLimit);
  if (!bytes) {
    read.refusal =
        platform::InputRefusal(path, errno, common::kObjectListFileLimit, "an object list");
    return read;
  }
  read.rows = ParseObjectList(*bytes);
  // A name goes on to the measuring chain and into the MPC reports: one
  // that no report can carry is refused here, before anything is measured.
  if (auto refusal = ObjectListNameRefusal(read.rows)) {
    read.refusal = path + " " + *refusal + "; the object list is not read";
    read.rows.clear();
    return read;
  }
  read.read = true;
  return read;
}

int FitsImage::ReadObjectListFile() {
  const ObjectListRead read = ReadObjectList(ObjectListPath());
  if (read.refusal) platform::ShowMessage(*read.refusal);
  if (!read.read) return 1;  // the list stays as it was
  const std::vector<ObjectListRow>& rows = read.rows;
  const int count = std::min(static_cast<int>(rows.size()), kMaxMarkedObjects);
  for (int i = 0; i < count; ++i) {
    markedName[i] = rows[i].name;
    markedX[i] = rows[i].x;
    markedY[i] = rows[i].y;
    markedLength[i] = rows[i].length;
    markedWidth[i] = rows[i].width;
    markedAngle[i] = rows[i].angle;
  }
  markedCount = count;
  return count > 0 ? 0 : 1;
}

bool FitsImage::ExportStreakProfile() {
  if (allocated != 1) {
    platform::ShowMessage("No image !");
    return false;
  }
  if (markedCount < 1) return false;
  const double x = markedX[0], y = markedY[0];
  const double theta = markedAngle[0] / 57.2957795130823;
  const double sinT = std::sin(theta), cosT = std::cos(theta);
  // Positions and cross samples beyond the image's extent are all outside
  // it, so the counts are bounded by the image size whatever the box says.
  const double limit = static_cast<double>(width) + height + 1;
  auto half = [limit](double size) {
    const double h = std::floor(size + 1) * 0.5;
    return h >= 0 ? static_cast<int>(std::min(h, limit)) : 0;  // NaN gives 0 too
  };
  const int m = half(markedLength[0]);
  const int k = half(markedWidth[0]);

  std::vector<double> profile;
  profile.reserve(2 * static_cast<size_t>(m) + 1);
  std::vector<float> samples;
  samples.reserve(2 * static_cast<size_t>(k) + 1);
  for (int a = -m; a <= m; ++a) {
    samples.clear();
    for (int c = -k; c <= k; ++c) {
      const double row = std::trunc(a * sinT + y) - std::trunc(c * cosT);
      const double column = std::trunc(a * cosT + x) + std::trunc(c * sinT);
      if (!(row >= 0 && row < height && column >= 0 && column < width)) continue;
      samples.push_back(pixels[static_cast<size_t>(row) * width + static_cast<size_t>(column)]);
    }
    // The mean of the samples without the smallest one (a cosmic ray or a
    // dead pixel across the trail pulls the profile down otherwise); a
    // single sample inside the image stands for itself, none gives 0.
    double value = 0;
    const int n = static_cast<int>(samples.size());
    if (n == 1) {
      value = samples[0];
    } else if (n > 1) {
      QuickSortFloats(samples.data(), 0, n - 1);
      double sum = 0;
      for (int i = 1; i < n; ++i) sum += samples[i];
      value = sum / (n - 1);
    }
    profile.push_back(value);
  }
  return WriteStreakProfileFiles(markedName[0], profile, static_cast<int>(profile.size()) - 1);
}

bool FitsImage::WriteStreakProfileFiles(const std::string& name, const std::vector<double>& profile,
                                        int lastIndex) {
  const std::string stem = directory + ProfileFileStem(name);
  std::string times;
  try {
    // The exposure starts 0.05 s of time after the header's start time.
    const double start = ParseRaText(timeObs) + 0.00020833333333333335;
    const double end = start + exposure / 3600 * 15;
    const std::string quote = "\"";
    times = quote + dateObs + quote + "\r\n" + quote + FormatRaSexagesimal(start) + quote + "\r\n" +
            quote + FormatRaSexagesimal(end) + quote + "\r\n" + quote + "0.01" + quote + "\r\n";
  } catch (const TextArgumentError& error) {
    platform::ShowMessage(error.what());
    return false;
  }
  if (!platform::WriteFileAtomic(stem + ".txt", times)) {
    platform::ShowMessage("Open file error..." + stem + ".txt");
    return false;
  }
  std::string values;
  lastIndex = std::min(lastIndex, static_cast<int>(profile.size()) - 1);
  for (int i = 0; i <= lastIndex; ++i) {
    values += std::to_string(i) + ", " + FormatFixed(profile[i], 8, 2) + "\r\n";
  }
  if (!platform::WriteFileAtomic(stem + ".csv", values)) {
    platform::ShowMessage("Open file error..." + stem + ".csv");
    return false;
  }
  return true;
}

}  // namespace velmora::image
