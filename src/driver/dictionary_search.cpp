/*
 * Gathers candidate paths for the dictionary in order of preference and picks the first that stat
 * can reach. places_ and shown_ grow in step, one entry each per place, so the failure line can
 * word a place differently from the path tried. Found tests the disk anew at each call.
 */
#include "driver/dictionary_search.h"

#include <sys/stat.h>

#include <filesystem>

#include "driver/dictionary.h"

namespace driver {

namespace {

bool IsThere(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Compares device and inode, so two spellings of one folder match; a path that stat cannot reach
// matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

DictionarySearch::DictionarySearch(std::string name) : places_{name}, shown_{std::move(name)} {}

DictionarySearch DictionarySearch::ForCommand(const char* variable, const std::string& executable,
                                              const std::string& buildFolder,
                                              const std::string& projectDictionary) {
  DictionarySearch search(kDictionaryName);
  const bool set = variable != nullptr && *variable != '\0';
  // An unset or empty variable still adds a place: IsThere rejects the empty path, and NotFound
  // can say it was not set.
  search.places_.push_back(set ? variable : "");
  search.shown_.push_back(set ? "VANTRI_DIC=" + std::string(variable) : "VANTRI_DIC (not set)");
  if (!executable.empty()) {
    // /opt/bin/vantri gives the folder /opt/bin and the place /opt/share/vantri/INTERP.DIC.
    const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
    const std::string installed = (folder.parent_path() / "share" / "vantri" / kDictionaryName).string();
    search.places_.push_back(installed);
    search.shown_.push_back(installed);
    if (SameFile(folder.string(), buildFolder)) {
      search.places_.push_back(projectDictionary);
      search.shown_.push_back(projectDictionary);
    }
  }
  return search;
}

const std::string* DictionarySearch::Found() const {
  for (const std::string& place : places_) {
    if (IsThere(place)) return &place;
  }
  return nullptr;
}

std::string DictionarySearch::NotFound() const {
  std::string line = std::string("Vantri: cannot find ") + kDictionaryName + ": looked for";
  for (std::size_t i = 0; i < shown_.size(); ++i) line += (i == 0 ? " " : ", ") + shown_[i];
  return line;
}

}  // namespace driver
