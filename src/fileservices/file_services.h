#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileservices/directory_search.h"
#include "fileservices/planned_copies.h"
#include "host/dos_view.h"

namespace tvx {

// The file services library: the directory search with its entry fields,
// existence tests and stamps. It never prints, prompts or stops; every failure
// comes back as a value. Truth values are -1 and 0.
class FileServices {
 public:
  explicit FileServices(host::DosView& dos);

  void FindFirst(std::string_view pattern, int16_t mask, int16_t& status);
  void FindNext(int16_t& status);
  void EntryAttribute(int16_t& attribute) const;
  void EntryDate(int16_t& month, int16_t& day, int16_t& year) const;
  void EntryTime(int16_t& hour, int16_t& minute, int16_t& second) const;
  void EntryName(std::string& name, int16_t& length) const;
  void EntrySize(int64_t& size) const;
  // Where the entry last found lives on the host.
  const std::string& EntryHostPath() const;
  // The entry last found as the host file it is, with its stat as the search
  // step saw it, so that a copy of it needs no second lookup. The answer's
  // buffers are reused.
  void EntryHostFile(host::ResolvedPath& file) const;

  int16_t FileExists(std::string_view name);
  int16_t DirExists(std::string_view path);
  void GetFileDate(std::string_view name, int16_t& month, int16_t& day, int16_t& year);
  void GetFileTime(std::string_view name, int16_t& hour, int16_t& minute, int16_t& second);
  void SetFileDateTime(std::string_view name, int16_t month, int16_t day, int16_t year,
                       int16_t hour, int16_t minute, int16_t second);

  // A copy that a list-only run decided on and does not make: from here on the
  // existence tests, the stamps and the searches see destPath as the copy of
  // source (as the search found it) would have left it.
  void PlanCopy(std::string_view destPath, const host::ResolvedPath& source);

  host::DosView& dos() { return dos_; }

 private:
  // The view's answer about a name, with the planned copies in.
  const host::ResolvedPath& Query(std::string_view name);

  host::DosView& dos_;
  PlannedCopies planned_;
  DirectorySearch search_;
};

// The name as the library hands it to the host: cut at a zero character and at
// 79 characters.
std::string NameBufferForm(std::string_view name);
std::string_view NameBufferView(std::string_view name);  // the same, without a copy

}  // namespace tvx
