/*
 * Answers a DOS program's file questions from the host: it steps one directory search, reads the
 * entry found, and checks, dates and stamps files by name. FindFirst and FindNext move a single
 * shared search, and the Entry methods, PlanCopy and NoteCopied work on the entry it stands on, so
 * their order matters. Questions about a name go through Query, which lays planned copies over the
 * view's answer, while PlanCopy and MayCopyTo use ViewQuery to see the host without them.
 * Directory checks and stamping resolve the path directly. Results come back through reference
 * parameters, with -1 or an untouched value marking failure.
 */
#include "fileservices/file_services.h"

#include "fileservices/dos_entry.h"
#include "host/dosview/dos_path.h"
#include "host/dosview/host_path.h"

namespace tvx {

namespace {

HostTime HostTimeOf(host::System& system, int64_t seconds) {
  // Rounded towards the past, also before 1970.
  const int64_t even = seconds - (seconds % 2 + 2) % 2;
  // The remainder is made positive first: -3 gives 1 and so -4, where plain division would have
  // rounded up to -2.
  const host::LocalTime t = system.ToLocalTime(even);
  // Months stay below 16 and days below 32, so these day numbers sort as the dates do: 2024-03-05
  // gives 1036288 + 96 + 5 = 1036389. Unlike a packed stamp, years outside 1980 to 2107 are kept.
  return {even, int64_t{t.year} * 512 + t.month * 32 + t.day};
}

}  // namespace

// Without a NUL, find gives npos and the whole name is kept. The result points into the caller's
// characters and must not outlive them.
std::string_view NameBufferView(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

std::string NameBufferForm(std::string_view name) {
  return std::string(NameBufferView(name));
}

// The separator stays on the result, so a name can be appended directly: "C:\DOCS\A.TXT" gives
// "C:\DOCS\", "C:A.TXT" gives "C:", and "A.TXT" gives an empty view.
std::string_view DirectoryPartOf(std::string_view path) {
  for (size_t end = path.size(); end > 0; --end) {
    if (host::IsSeparator(path[end - 1])) return path.substr(0, end);
  }
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return std::string_view();
}

// The search keeps pointers to planned_ and lookAhead_, so copies planned here show up in its
// later steps; both members must live as long as it does.
FileServices::FileServices(host::DosView& dos, size_t mostHeld)
    : dos_(dos),
      planned_(dos.system()),
      lookAhead_(dos.system()),
      prefetch_(dos.system()),
      search_(dos, &planned_, &lookAhead_, mostHeld) {}

// Source name and info come from the current entry, so call this before the search moves on.
void FileServices::PlanCopy(const FileName& dest) {
  const DirEntry& entry = search_.entry();
  planned_.Note(ViewQuery(dest), entry.hostName, entry.info);
}

// A return of 0 means no objection, and also covers a destination that resolves to neither found
// nor missing; hostPath is then left as it was.
int FileServices::MayCopyTo(const FileName& dest, std::string& hostPath) {
  const host::ResolvedPath& resolved = ViewQuery(dest);
  if (resolved.status != host::PathStatus::Found && resolved.status != host::PathStatus::Missing) {
    return 0;
  }
  hostPath = resolved.hostPath;
  // The copies of one search go to one directory (or a few, one per
  // directory part): whether it may be written, which a list-only run does
  // not change, is asked of the host once per search there.
  if (!mayWrite_.known || resolved.hostDirectory != mayWrite_.directory) {
    // Only the last directory is remembered, so copies alternating between two directories ask the
    // host each time.
    mayWrite_.directory = resolved.hostDirectory;
    mayWrite_.error = dos_.system().MayWriteIn(mayWrite_.directory);
    mayWrite_.known = true;
  }
  return mayWrite_.error;
}

void FileServices::FindFirst(std::string_view pattern, int16_t mask, int16_t& status) {
  // Permissions may have changed since the last search, so the remembered answer ends with it.
  mayWrite_.known = false;
  status = search_.First(pattern, mask, lookAheadTo_);
  // The counterpart serves one search only; left in place, it would steer the next one to an
  // unrelated directory.
  lookAheadTo_.clear();
}

// Takes effect at the next FindFirst, so it must come before it.
void FileServices::LookAheadTo(std::string_view counterpartDir) {
  lookAheadTo_.assign(counterpartDir);
}

// The look-ahead is told by the current entry's host name, so this must run before FindNext
// replaces that entry.
void FileServices::NoteCopied() {
  lookAhead_.NoteChange(search_.entry().hostName);
  dos_.NoteChanged();
}

void FileServices::NoteWrittenFile(const host::FileInfo& info) {
  lookAhead_.NoteWrittenFile(info);
  search_.NoteWrittenFile(info);
}

// The thread count is planned from the devices of both sides, and only while the prefetch is
// inactive; calls during an active one keep the count already set, whatever their paths.
host::DirectoryPrefetch& FileServices::PrefetchFor(const host::ResolvedPath& source,
                                                   const host::ResolvedPath& dest) {
  if (!prefetch_.active()) {
    prefetch_.SetThreads(lookAhead_
                             .PlanFor(source.hostPath, source.info.identity.device, dest.hostPath,
                                      dest.info.identity.device)
                             .threads);
  }
  return prefetch_;
}

void FileServices::OfferPrefetched(std::unique_ptr<host::PrefetchedDirectory> fetched) {
  search_.OfferPrefetched(std::move(fetched));
}

void FileServices::FindNext(int16_t& status) {
  status = search_.Next();
}

void FileServices::EntryAttribute(int16_t& attribute) const {
  // The byte is sign-extended: 0x10 stays 16, but a value with bit 0x80 set would come out
  // negative.
  attribute = static_cast<int8_t>(search_.entry().attribute);
}

void FileServices::EntryDate(int16_t& month, int16_t& day, int16_t& year) const {
  host::LocalTime t = LocalTimeOfStamp({search_.entry().date, search_.entry().time});
  month = static_cast<int16_t>(t.month);
  day = static_cast<int16_t>(t.day);
  year = static_cast<int16_t>(t.year);
}

void FileServices::EntryTime(int16_t& hour, int16_t& minute, int16_t& second) const {
  host::LocalTime t = LocalTimeOfStamp({search_.entry().date, search_.entry().time});
  hour = static_cast<int16_t>(t.hour);
  minute = static_cast<int16_t>(t.minute);
  second = static_cast<int16_t>(t.second);
}

void FileServices::EntryName(std::string& name, int16_t& length) const {
  // The caller supplies a buffer of at least 12 characters, the longest 8.3 name; a shorter one is
  // left untouched and reported by length -1.
  if (name.size() < 12) {
    length = -1;
    return;
  }
  const std::string& stored = search_.entry().name;
  // Overwrites the front without resizing, so "A.TXT" sets five characters and the rest keep their
  // old content; length tells where the name ends.
  name.replace(0, stored.size(), stored);
  length = static_cast<int16_t>(stored.size());
}

void FileServices::EntrySize(int64_t& size) const {
  size = search_.entry().size;
}

const std::string& FileServices::EntryHostPath() const {
  return search_.entry().hostPath;
}

const std::string& FileServices::EntryHostName() const {
  return search_.entry().hostName;
}

bool FileServices::EntryIsAlias() const {
  return search_.entry().alias;
}

bool FileServices::EntryFoldsAlike() const {
  return search_.entry().foldsAlike;
}

// Builds the resolved form from what the search already saw, sparing another look at the host.
void FileServices::EntryHostFile(host::ResolvedPath& file) const {
  const DirEntry& entry = search_.entry();
  file.status = host::PathStatus::Found;
  file.hostPath.assign(entry.hostPath);
  file.hostDirectory.assign(search_.hostDirectory());
  file.hostName.assign(entry.hostName);
  file.info = entry.info;
}

void FileServices::EntryHostTime(HostTime& time) const {
  // Taken from the full host time, not the entry's packed stamp, which cannot hold years outside
  // 1980 to 2107.
  time = HostTimeOf(dos_.system(), search_.entry().info.mtimeSeconds);
}

// The update pass asks FileExists, GetFileDate and GetFileTime about each
// destination in a row: Query lets the three share one look at the host.
const host::ResolvedPath& FileServices::Query(const FileName& name) {
  const host::ResolvedPath& file = ViewQuery(name);
  return planned_.empty() ? file : planned_.Over(file, name.match());
}

const host::ResolvedPath& FileServices::ViewQuery(const FileName& name) {
  // A known host name is looked up as such, since the DOS name alone may be an alias or fold to
  // several host names.
  const std::string* hostName = name.hostName();
  return hostName != nullptr
             ? dos_.QueryHostName(NameBufferView(name.dosPath()), *hostName, name.match())
             : dos_.Query(NameBufferView(name.dosPath()));
}

namespace {

bool Readable(const host::ResolvedPath& file) {
  return file.status == host::PathStatus::Found && OpensForReading(file.info);
}

// Failure shows in month alone; day and year keep their old values. Going through the packed stamp
// applies its limits, so a file from 1975 reads as 1980-01-01.
void DateOf(host::System& system, const host::ResolvedPath& file, int16_t& month, int16_t& day,
            int16_t& year) {
  if (!Readable(file)) {
    month = -1;
    return;
  }
  host::LocalTime t = LocalTimeOfStamp(StampOfHostTime(system, file.info.mtimeSeconds));
  month = static_cast<int16_t>(t.month);
  day = static_cast<int16_t>(t.day);
  year = static_cast<int16_t>(t.year);
}

void TimeOf(host::System& system, const host::ResolvedPath& file, int16_t& hour, int16_t& minute,
            int16_t& second) {
  if (!Readable(file)) {
    hour = -1;
    return;
  }
  host::LocalTime t = LocalTimeOfStamp(StampOfHostTime(system, file.info.mtimeSeconds));
  hour = static_cast<int16_t>(t.hour);
  minute = static_cast<int16_t>(t.minute);
  second = static_cast<int16_t>(t.second);
}

}  // namespace

int16_t FileServices::FileExists(const FileName& name) {
  // True is -1. A directory, a device or an unreadable file counts as not existing.
  return Readable(Query(name)) ? -1 : 0;
}

int16_t FileServices::DirExists(std::string_view path) {
  bool tooLong = false;
  return DirExists(path, tooLong);
}

// Cases settled by the text alone come first, and the rest are resolved on the host. tooLong is
// set on every path, and a path that is too long always yields 0.
int16_t FileServices::DirExists(std::string_view path, bool& tooLong) {
  std::string name = NameBufferForm(path);
  tooLong = host::DosPathTooLong(name);
  if (tooLong) return 0;
  // Where no lookup tells whether it exists, one tells whether it is too long.
  const auto unlooked = [&](int16_t exists) {
    tooLong = dos_.Resolve(name).status == host::PathStatus::TooLong;
    return exists;
  };
  if (name.empty()) return unlooked(0);
  if (name.find_first_of("?*") != std::string::npos) return unlooked(0);
  if (name.size() == 1 && host::IsSeparator(name[0])) return unlooked(-1);
  // "D:" and "D:\" depend on the drive alone. This must precede the trailing separator test below,
  // which would turn "D:\" into 0.
  if (name.size() >= 2 && name[1] == ':' &&
      (name.size() == 2 || (name.size() == 3 && host::IsSeparator(name[2])))) {
    return unlooked(dos_.DriveExists(host::DosView::DriveNumber(name[0])) ? -1 : 0);
  }
  // The search for the name itself finds nothing when the name part is empty.
  if (host::IsSeparator(name.back())) return unlooked(0);
  // Directories named by directives may have any host name, a leading dot
  // included, although a search with the mask 10h would pass over them.
  host::ResolvedPath found = dos_.Resolve(name);
  tooLong = found.status == host::PathStatus::TooLong;
  if (found.status != host::PathStatus::Found) return 0;
  return found.info.type == host::FileType::Directory ? -1 : 0;
}

bool FileServices::NameTooLong(std::string_view path) {
  const std::string_view name = NameBufferView(path);
  // The text check comes first and spares the lookup; a path short enough for DOS may still grow
  // too long on the host.
  return host::DosPathTooLong(name) || dos_.Resolve(name).status == host::PathStatus::TooLong;
}

void FileServices::GetFileDate(const FileName& name, int16_t& month, int16_t& day, int16_t& year) {
  DateOf(dos_.system(), Query(name), month, day, year);
}

void FileServices::GetFileTime(const FileName& name, int16_t& hour, int16_t& minute,
                               int16_t& second) {
  TimeOf(dos_.system(), Query(name), hour, minute, second);
}

void FileServices::GetFileDateTime(const FileName& name, int16_t& month, int16_t& day,
                                   int16_t& year, int16_t& hour, int16_t& minute, int16_t& second) {
  // One query and one conversion serve both halves, so date and time belong to the same moment. On
  // failure only month and hour are set, each to -1.
  const host::ResolvedPath& file = Query(name);
  if (!Readable(file)) {
    month = -1;
    hour = -1;
    return;
  }
  const host::LocalTime t =
      LocalTimeOfStamp(StampOfHostTime(dos_.system(), file.info.mtimeSeconds));
  month = static_cast<int16_t>(t.month);
  day = static_cast<int16_t>(t.day);
  year = static_cast<int16_t>(t.year);
  hour = static_cast<int16_t>(t.hour);
  minute = static_cast<int16_t>(t.minute);
  second = static_cast<int16_t>(t.second);
}

void FileServices::GetFileHostTime(const FileName& name, HostTime& time) {
  const host::ResolvedPath& file = Query(name);
  // On failure time is left untouched, so the caller must set a recognizable value beforehand.
  if (!Readable(file)) return;
  time = HostTimeOf(dos_.system(), file.info.mtimeSeconds);
}

void FileServices::SetFileDateTime(std::string_view name, int16_t month, int16_t day, int16_t year,
                                   int16_t hour, int16_t minute, int16_t second) {
  // Resolved without the planned copies, because the stamp is written to a real file; if that file
  // does not qualify, nothing is reported.
  host::ResolvedPath file = dos_.Resolve(NameBufferForm(name));
  // Only what DOS could open for writing: a regular file with its write bit.
  if (file.status != host::PathStatus::Found || file.info.type != host::FileType::Regular ||
      !file.info.ownerWritable) {
    return;
  }
  uint16_t y = static_cast<uint16_t>(year);
  // Short years are widened in two steps: 95 becomes 1995, while 24 becomes 1924 and then 2024. 80
  // is the first to stay in the 1900s, and 79 ends as 2079.
  if (y < 1980) y = static_cast<uint16_t>(y + 1900);
  if (y < 1980) y = static_cast<uint16_t>(y + 100);
  PackedStamp stamp;
  stamp.date =
      static_cast<uint16_t>((static_cast<unsigned>(y - 1980) << 9) |
                            (static_cast<unsigned>(month) << 5) | static_cast<unsigned>(day));
  stamp.time = static_cast<uint16_t>((static_cast<unsigned>(hour) << 11) |
                                     (static_cast<unsigned>(minute) << 5) |
                                     (static_cast<unsigned>(second) >> 1));
  // Unpacking the stamp again gives the host exactly what DOS can hold: 13:45:59 is stored as 29
  // two-second units and set as 13:45:58.
  int64_t seconds = dos_.system().FromLocalTime(LocalTimeOfStamp(stamp));
  dos_.system().SetModificationTimeByPath(file.hostPath, seconds, 0);
}

}  // namespace tvx
