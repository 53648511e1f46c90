#pragma once

#include <string>
#include <string_view>

#include "fileservices/listing_names.h"
#include "host/os/system.h"

namespace tvx {

// The host name of a listing that the search shows under alias (an upper-case
// alias, host/alias83.h), worked out as the search works out the names of the
// whole listing; false when no name appears under it.
bool HostNameOfAlias(const host::NameList& listing, std::string_view alias, HiddenFiles hidden,
                     std::string& hostName);

}  // namespace tvx
