#pragma once

#include <string>
#include <string_view>

namespace tvx {

// Why an entry of a searched directory is returned by no search of it,
// whatever the pattern. Directories are not told about.
enum class PassedOverWhy {
  Hidden,              // a name beginning with "." in a search without hidden files
  NotARegularFile,     // a FIFO, socket, device or broken link
  LinkOfAnotherOwner,  // a link that is not followed (host/stat_entry)
  NoUniqueAlias,       // still without a unique alias after the last round
};

// The word that a record gives for a reason: "hidden", "not a regular file",
// "a link owned by another user", "no unique alias".
std::string_view PassedOverText(PassedOverWhy why);

// Told, by the directory search, of the entries it passes over. A search asks
// at its first step whether a directory's entries are wanted; when they are,
// it tells each entry of the whole directory that no search of it returns,
// before it returns its first entry. The program's own temporary files are
// never told. A search of the same directory asks again: keeping to once per
// directory is the listener's choice.
class PassedOverEntries {
 public:
  virtual ~PassedOverEntries() = default;
  virtual bool Wants(const std::string& hostDirectory) = 0;
  virtual void PassedOver(const std::string& hostDirectory, std::string_view hostName,
                          PassedOverWhy why) = 0;
};

}  // namespace tvx
