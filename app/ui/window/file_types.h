// The table of image file types offered by the file dialogs, and its lookups.
#pragma once

#include <string>
#include <vector>

#include "platform/message_service.h"

namespace velmora::app {

enum class FileDirection { Open, Save };

struct ImageFileTypeEntry {
  int type;  // ImageFileType, -1 for all supported files
  bool opening;
  bool saving;
  const char* description;
  const char* extensions;
};

const std::vector<ImageFileTypeEntry>& ImageFileTypeTable();
std::string ImageTypeDescription(int type);
std::string ImageTypeExtensions(int type);
int FilterIndexOfImageType(int type, FileDirection direction);
int ImageTypeOfFilterIndex(int index, FileDirection direction);
bool IsImageTypeWritable(int type);
// The entries of a direction as picker filters.
std::vector<platform::FileFilter> ImageTypeFilters(FileDirection direction);

}  // namespace velmora::app
