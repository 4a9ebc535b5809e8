// Where the compiler finds its dictionary. The current folder comes first
// and wins whenever the file is there; the installed command then tries the
// file that VANTRI_DIC names, the one installed beside it
// (../share/vantri/INTERP.DIC from its own folder, so a moved installation
// still works) and, run from its build tree, the project's own.
#pragma once

#include <string>
#include <vector>

namespace driver {

class DictionarySearch {
 public:
  // The one place `name`, where a run in-process looks.
  explicit DictionarySearch(std::string name);

  // The places of the command at `executable`. `variable` is the value of
  // VANTRI_DIC (null when unset); `buildFolder` is where the build puts the
  // command, and `projectDictionary` the project's own file.
  static DictionarySearch ForCommand(const char* variable, const std::string& executable,
                                     const std::string& buildFolder, const std::string& projectDictionary);

  // The first place where a file is; null when there is none.
  const std::string* Found() const;
  bool OnePlace() const { return places_.size() == 1; }
  const std::string& First() const { return places_.front(); }
  // The failure line when no place holds a file: where the search looked.
  std::string NotFound() const;

 private:
  std::vector<std::string> places_;
  std::vector<std::string> shown_;  // each place as the failure line names it
};

}  // namespace driver
