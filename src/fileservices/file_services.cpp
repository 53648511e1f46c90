#include "fileservices/file_services.h"

#include "fileservices/dos_entry.h"

namespace tvx {

namespace {

constexpr size_t kNameBufferLength = 79;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

std::string_view NameBufferView(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  return name.substr(0, kNameBufferLength);
}

std::string NameBufferForm(std::string_view name) {
  return std::string(NameBufferView(name));
}

FileServices::FileServices(host::DosView& dos)
    : dos_(dos), planned_(dos.system()), search_(dos, &planned_) {}

const host::ResolvedPath& FileServices::Query(std::string_view name) {
  const host::ResolvedPath& file = dos_.Query(NameBufferView(name));
  return planned_.empty() ? file : planned_.Over(file);
}

void FileServices::PlanCopy(std::string_view destPath, const host::ResolvedPath& source) {
  planned_.Note(Query(destPath), source);
}

void FileServices::FindFirst(std::string_view pattern, int16_t mask, int16_t& status) {
  status = search_.First(pattern, mask);
}

void FileServices::FindNext(int16_t& status) {
  status = search_.Next();
}

void FileServices::EntryAttribute(int16_t& attribute) const {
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
  if (name.size() < 12) {
    length = -1;
    return;
  }
  const std::string& stored = search_.entry().name;
  name.replace(0, stored.size(), stored);
  length = static_cast<int16_t>(stored.size());
}

void FileServices::EntrySize(int64_t& size) const {
  size = search_.entry().size;
}

const std::string& FileServices::EntryHostPath() const {
  return search_.entry().hostPath;
}

void FileServices::EntryHostFile(host::ResolvedPath& file) const {
  const DirEntry& entry = search_.entry();
  file.status = host::PathStatus::Found;
  file.hostPath.assign(entry.hostPath);
  file.hostDirectory.assign(search_.hostDirectory());
  file.hostName.assign(entry.hostName);
  file.info = entry.info;
}

// The update pass asks FileExists, GetFileDate and GetFileTime about each
// destination in a row: Query lets the three share one look at the host.
int16_t FileServices::FileExists(std::string_view name) {
  const host::ResolvedPath& file = Query(name);
  return file.status == host::PathStatus::Found && OpensForReading(file.info) ? -1 : 0;
}

int16_t FileServices::DirExists(std::string_view path) {
  std::string name = NameBufferForm(path);
  if (name.empty()) return 0;
  if (name.find_first_of("?*") != std::string::npos) return 0;
  if (name.size() == 1 && IsSeparator(name[0])) return -1;
  if (name.size() >= 2 && name[1] == ':' &&
      (name.size() == 2 || (name.size() == 3 && IsSeparator(name[2])))) {
    return dos_.DriveExists(host::DosView::DriveNumber(name[0])) ? -1 : 0;
  }
  // The search for the name itself finds nothing when the name part is empty.
  if (IsSeparator(name.back())) return 0;
  host::ResolvedPath found = dos_.Resolve(name);
  if (found.status != host::PathStatus::Found) return 0;
  if (found.info.type != host::FileType::Directory) return 0;
  // A search with the mask 10h passes over hidden directories; "." and ".."
  // name the directories they lead to.
  size_t cut = name.find_last_of("\\/:");
  std::string_view last = std::string_view(name).substr(cut == std::string::npos ? 0 : cut + 1);
  if (last != "." && last != ".." && !last.empty() && last.front() == '.') return 0;
  return -1;
}

void FileServices::GetFileDate(std::string_view name, int16_t& month, int16_t& day, int16_t& year) {
  const host::ResolvedPath& file = Query(name);
  if (file.status != host::PathStatus::Found || !OpensForReading(file.info)) {
    month = -1;
    return;
  }
  host::LocalTime t = LocalTimeOfStamp(StampOfHostTime(dos_.system(), file.info.mtimeSeconds));
  month = static_cast<int16_t>(t.month);
  day = static_cast<int16_t>(t.day);
  year = static_cast<int16_t>(t.year);
}

void FileServices::GetFileTime(std::string_view name, int16_t& hour, int16_t& minute,
                               int16_t& second) {
  const host::ResolvedPath& file = Query(name);
  if (file.status != host::PathStatus::Found || !OpensForReading(file.info)) {
    hour = -1;
    return;
  }
  host::LocalTime t = LocalTimeOfStamp(StampOfHostTime(dos_.system(), file.info.mtimeSeconds));
  hour = static_cast<int16_t>(t.hour);
  minute = static_cast<int16_t>(t.minute);
  second = static_cast<int16_t>(t.second);
}

void FileServices::SetFileDateTime(std::string_view name, int16_t month, int16_t day, int16_t year,
                                   int16_t hour, int16_t minute, int16_t second) {
  host::ResolvedPath file = dos_.Resolve(NameBufferForm(name));
  // Only what DOS could open for writing: a regular file with its write bit.
  if (file.status != host::PathStatus::Found || file.info.type != host::FileType::Regular ||
      !file.info.ownerWritable) {
    return;
  }
  uint16_t y = static_cast<uint16_t>(year);
  if (y < 1980) y = static_cast<uint16_t>(y + 1900);
  if (y < 1980) y = static_cast<uint16_t>(y + 100);
  PackedStamp stamp;
  stamp.date =
      static_cast<uint16_t>((static_cast<unsigned>(y - 1980) << 9) |
                            (static_cast<unsigned>(month) << 5) | static_cast<unsigned>(day));
  stamp.time = static_cast<uint16_t>((static_cast<unsigned>(hour) << 11) |
                                     (static_cast<unsigned>(minute) << 5) |
                                     (static_cast<unsigned>(second) >> 1));
  int64_t seconds = dos_.system().FromLocalTime(LocalTimeOfStamp(stamp));
  dos_.system().SetModificationTimeByPath(file.hostPath, seconds, 0);
}

}  // namespace tvx
