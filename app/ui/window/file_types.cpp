/*
 * Looks up image file types in one fixed table and turns them into the file dialogs' filter lists
 * and filter indexes. A filter index counts only the entries that take part in a direction
 * (opening or saving), in table order, so index and type convert through the same filtered walk. A
 * lookup by type takes the first entry of that type; an unknown type gives empty text, -1 or
 * false.
 */
#include "app/ui/window/file_types.h"

namespace velmora::app {

const std::vector<ImageFileTypeEntry>& ImageFileTypeTable() {
  // Built once, on the first call; the entry pointers and references handed out stay valid for the
  // program's run.
  static const std::vector<ImageFileTypeEntry> table = {
      {-1, true, true, "Supported files", "*.fit;*.fits;*.obf;*.fit;*.*"},
      {3, true, true, "JPG files", "*.jpg;*.jpeg"},
      {20, true, true, "FIT files", "*.fit;*.fts;*.fits;*."},
  };
  return table;
}

namespace {

const ImageFileTypeEntry* Find(int type) {
  for (const auto& entry : ImageFileTypeTable()) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

bool TakesPart(const ImageFileTypeEntry& entry, FileDirection direction) {
  return direction == FileDirection::Open ? entry.opening : entry.saving;
}

}  // namespace

std::string ImageTypeDescription(int type) {
  const auto* entry = Find(type);
  return entry ? entry->description : "";
}

std::string ImageTypeExtensions(int type) {
  const auto* entry = Find(type);
  return entry ? entry->extensions : "";
}

// Example: every entry both opens and saves, so type 20 is index 2 in either direction, and type 5
// walks past the end and gives -1.
int FilterIndexOfImageType(int type, FileDirection direction) {
  int index = 0;
  for (const auto& entry : ImageFileTypeTable()) {
    if (!TakesPart(entry, direction)) continue;
    if (entry.type == type) return index;
    ++index;
  }
  return -1;
}

int ImageTypeOfFilterIndex(int index, FileDirection direction) {
  int at = 0;
  for (const auto& entry : ImageFileTypeTable()) {
    if (!TakesPart(entry, direction)) continue;
    // The index is compared before it is counted up, so index 0 answers the first entry that takes
    // part.
    if (at++ == index) return entry.type;
  }
  return -1;
}

bool IsImageTypeWritable(int type) {
  const auto* entry = Find(type);
  return entry && entry->saving;
}

std::vector<platform::FileFilter> ImageTypeFilters(FileDirection direction) {
  std::vector<platform::FileFilter> filters;
  for (const auto& entry : ImageFileTypeTable()) {
    if (TakesPart(entry, direction)) filters.push_back({entry.description, entry.extensions});
  }
  return filters;
}

}  // namespace velmora::app
