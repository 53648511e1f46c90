#include "fileservices/alias_lookup.h"

#include "fileservices/search_template.h"

namespace tvx {

bool HostNameOfAlias(const host::NameList& listing, std::string_view alias, HiddenFiles hidden,
                     std::string& hostName) {
  ListingNames names(hidden);
  // Only the names the alias matches as a template are kept; an alias holds
  // no wildcard, so those are the names equal to it.
  names.Assign(listing, SearchTemplate(alias));
  std::string name;
  for (size_t i = 0; i < listing.size(); ++i) {
    if (!names.ShownAsAlias(i) || !names.NameOf(i, listing[i], name) || name != alias) continue;
    hostName.assign(listing[i]);
    return true;
  }
  return false;
}

}  // namespace tvx
