// Reading the object list file of an image, as the desktop program and the
// headless chain both read it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/object_list_text.h"

namespace velmora::image {

struct ObjectListRead {
  bool read = false;  // the file was read and its rows taken (maybe none)
  std::vector<ObjectListRow> rows;
  // Why the list is not read, naming the file: it is no regular file, it is
  // larger than an object list can be, or a name in it cannot reach an MPC
  // report. Nothing for a list read, and for a missing or unreadable file
  // (no list: the image has no marked objects).
  std::optional<std::string> refusal;
};

ObjectListRead ReadObjectList(const std::string& path);

}  // namespace velmora::image
