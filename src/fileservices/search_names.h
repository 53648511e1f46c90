#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fileservices/directory_search.h"
#include "fileservices/listing_names.h"
#include "fileservices/planned_copies.h"
#include "fileservices/search_template.h"
#include "host/os/system.h"

namespace tvx {

// The names of one searched directory, in the directory's own order: those
// the search shows, taken one at a time, and the same names once more for the
// look-ahead, which runs ahead of the takes.
class NameSource {
 public:
  virtual ~NameSource() = default;

  // The next name that the search shows, into hostName; false at the end.
  virtual bool Take(std::string& hostName) = 0;
  // The name under which the name last taken appears, whether that is an
  // alias, whether it folds alike with another (entry.hostName holds it).
  virtual void NameTaken(DirEntry& entry) const = 0;
  // The next name to show that Ahead has not given yet; false at the end.
  // What name views stays valid until the next call of Take or Ahead.
  virtual bool Ahead(std::string_view& name) = 0;
  // About how many names the search shows.
  virtual size_t shownCount() const = 0;
  // Each host name of the whole directory, and whether it appears under no
  // name at all for want of a unique alias; before the first Take.
  virtual void EachName(const std::function<void(std::string_view, bool)>& each) = 0;
};

// Reads a directory for a search: held whole, or through once to work out
// its names and then again as the search goes when it holds more than
// mostHeld names. 0 or the error of the listing.
int ReadNames(host::System& system, const std::string& path, const SearchTemplate& wanted,
              HiddenFiles hidden, size_t mostHeld, std::unique_ptr<NameSource>& names);

// The names of a listing already read, held whole.
void HoldNames(const host::NameList& listing, const SearchTemplate& wanted, HiddenFiles hidden,
               std::unique_ptr<NameSource>& names);

// Reads a directory of a list-only run, held whole, with the new files that
// its planned copies would have made joined to its listing; planned is what
// is planned there (null when nothing is).
int ReadNamesWithPlanned(host::System& system, const std::string& path,
                         PlannedCopies& plannedCopies, const SearchTemplate& wanted,
                         HiddenFiles hidden, std::unique_ptr<NameSource>& names,
                         const PlannedCopies::Directory*& planned);

}  // namespace tvx
