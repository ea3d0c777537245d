// Report lines that would replace each other. The reports keep one line
// per object and time (best_measures.h: MergeReport), so of two images
// that give one object the same time only the later one's line stays,
// under either image's name: both are refused before any report is
// written.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::pipeline {

// One image of a run as its report lines will be dated.
struct ImageReportTime {
  std::string image;  // folder + base name
  // Columns 16-32 of its lines ("yyyy mm dd.dddddd"); empty when not known.
  std::string date;
  std::vector<std::string> objects;  // the names its lines carry
  // Its frame states its date and start time (or they were set since),
  // rather than taking its catalogue star list's.
  bool ownTime = true;
};

// Images of a run (indexes) that would give one object the same time:
// each image by its first naming, and every naming of them.
struct ReportTimeClash {
  std::string object, date;
  std::vector<std::size_t> images;
  std::vector<std::size_t> namings;
};

// Every object and time that two images of the run would give alike. An
// image named twice is one image (the file its folder and base name name,
// compared without regard to case), whose later line replaces its own.
std::vector<ReportTimeClash> FindReportTimeClashes(const std::vector<ImageReportTime>& run);

// The clash told for the user: the images, the object and the time, and
// how to give a frame without a time of its own one.
std::string ReportTimeClashText(const ReportTimeClash& clash,
                                const std::vector<ImageReportTime>& run);

// The report date and objects of an image's star match file and object
// list (folder + base name + ".shf" and ".xy"), as its run will date and
// name its lines.
ImageReportTime ReportTimeOfWorkFiles(const std::string& folder, const std::string& baseName,
                                      bool ownTime);

// For the extractor: another image of the input's folder whose MPC
// observation file (NAME.mpc beside its NAME.ast) holds a record of one
// of `records`' objects at the same time; why the records are not
// collected, or nothing. The stacked image ("stack") is dated as its
// reference frame by its making, and is no other image.
std::optional<std::string> FolderReportTimeClash(const std::string& input,
                                                 const std::vector<std::string>& records);

}  // namespace velmora::pipeline
