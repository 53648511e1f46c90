/*
 * Replays a control card's text to learn which directory pairs its searches will use, then keeps
 * fetches running a few pairs ahead of the run. The constructor builds the list of pairs once;
 * each search then moves a position forward through it, hands over what was fetched for its own
 * source and queues the pairs that follow. Host paths for those are derived from the directories
 * just resolved, by text alone. Card line numbers tie the list to the run, so both must count
 * lines alike.
 */
#include "engine/pairs_ahead.h"

#include <algorithm>
#include <utility>

#include "engine/control_card.h"
#include "engine/run.h"
#include "host/dosview/codepage.h"

namespace tvx {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The lines of the text as the card's reader gives them: each ends at CR LF,
// CR or LF; NUL bytes are dropped; a Ctrl-Z ends the last.
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  // Tells a last line without an ending from no line at all: "A" CR LF gives one line, while a
  // tail of NULs alone still counts as an empty one.
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kCtrlZ) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      continue;
    }
    open = true;
    if (c != '\0') line += c;
  }
  if (open) lines.push_back(std::move(line));
  return lines;
}

// The last component of a DOS directory without its ending separator, and
// what comes before it.
bool SplitLast(std::string_view directory, std::string_view& parent, std::string_view& last) {
  while (!directory.empty() && IsSeparator(directory.back())) directory.remove_suffix(1);
  // "C:\A\B\" splits into "C:\A\" and "B"; a bare root such as "C:\" leaves no last component and
  // fails.
  size_t cut = directory.size();
  while (cut > 0 && !IsSeparator(directory[cut - 1]) && directory[cut - 1] != ':') --cut;
  parent = directory.substr(0, cut);
  last = directory.substr(cut);
  return !last.empty() && last != "." && last != ".." &&
         last.find_first_of("?*") == std::string_view::npos;
}

}  // namespace

PairsAhead::PairsAhead(std::string_view text, bool utf8) {
  std::string source;
  std::string dest;
  int64_t number = 0;
  for (std::string& typed : LinesOf(text)) {
    // Blank lines and comments count too, since BeforeSearch compares card line numbers.
    ++number;
    std::string_view bytes = typed;
    if (number == 1 && utf8 && bytes.starts_with(kByteOrderMark)) {
      bytes.remove_prefix(kByteOrderMark.size());
    }
    const std::string line = NormaliseLine(utf8 ? host::Utf8ToCp850(bytes) : std::string(bytes));
    if (line.empty() || line[0] == ';' || line[0] == ':') continue;
    const std::string_view head = std::string_view(line).substr(0, 2);
    if (head == "-F" || head == "-S") {
      source = DirectoryOfLine(line);
    } else if (head == "-T" || head == "-D") {
      dest = DirectoryOfLine(line);
    } else if (head != "-X") {
      if (pairs_.empty() || pairs_.back().sourceDir != source || pairs_.back().destDir != dest) {
        pairs_.push_back(Pair{number, source, dest});
      }
    }
  }
}

void PairsAhead::BeforeSearch(Run& run, int64_t line) {
  while (at_ + 1 < pairs_.size() && pairs_[at_ + 1].line <= line) ++at_;
  // Once per pair, at its first search, and only while the card is read as
  // it was when it was looked through.
  if (at_ >= pairs_.size() || pairs_[at_].line != line) return;
  const Pair& pair = pairs_[at_];
  if (pair.sourceDir != run.sourceDir || pair.destDir != run.destDir) return;
  const host::ResolvedPath source = run.dos.ResolveDirectory(run.sourceDir);
  if (source.status != host::PathStatus::Found) return;
  const host::ResolvedPath dest = run.dos.ResolveDirectory(run.destDir);
  host::DirectoryPrefetch& prefetch = run.files.PrefetchFor(source, dest);
  if (!prefetch.active()) return;
  // Read once, so that taking and queueing are both tied to the same state of the disk.
  const uint64_t changes = run.dos.ChangeCount();
  run.files.OfferPrefetched(
      prefetch.Take(source.hostPath, changes, host::DirectoryPrefetch::Order::Queued));
  std::vector<host::DirectoryPrefetch::Request> requests;
  // From the first pair (index 0) this queues 1 to 8 and leaves queued_ at 9; the next pair then
  // adds only 9. A pair without a guess is passed over for good.
  for (queued_ = std::max(queued_, at_ + 1); queued_ < pairs_.size() && queued_ <= at_ + kAhead;
       ++queued_) {
    const Pair& next = pairs_[queued_];
    std::string sourceGuess = GuessHostDirectory(next.sourceDir, pair.sourceDir, source.hostPath);
    if (sourceGuess.empty()) continue;
    std::string destGuess;
    // A destination that did not resolve leaves its guess empty, and the source is still
    // requested.
    if (dest.status == host::PathStatus::Found) {
      destGuess = GuessHostDirectory(next.destDir, pair.destDir, dest.hostPath);
    }
    requests.push_back({std::move(sourceGuess), std::move(destGuess)});
  }
  prefetch.QueueLater(std::move(requests), changes);
}

std::string GuessHostDirectory(std::string_view dosDirectory, std::string_view resolvedDos,
                               std::string_view resolvedHost) {
  std::string_view parent;
  std::string_view last;
  std::string_view resolvedParent;
  std::string_view resolvedLast;
  if (!SplitLast(dosDirectory, parent, last) ||
      !SplitLast(resolvedDos, resolvedParent, resolvedLast) || parent != resolvedParent) {
    return {};
  }
  const size_t slash = resolvedHost.find_last_of('/');
  if (slash == std::string_view::npos || slash + 1 >= resolvedHost.size()) return {};
  const std::string_view hostLast = resolvedHost.substr(slash + 1);
  std::string name;
  // With "C:\SRC\ONE\" found at /x/src/one, "C:\SRC\TWO\" gives /x/src/two. A host name in mixed
  // case, such as "One", matches neither form and gives no guess.
  if (hostLast == host::Cp850ToUtf8(resolvedLast)) {
    name = host::Cp850ToUtf8(last);
  } else if (hostLast == host::Cp850ToUtf8(host::Cp850LowerCase(resolvedLast))) {
    name = host::Cp850ToUtf8(host::Cp850LowerCase(last));
  } else {
    return {};
  }
  return std::string(resolvedHost.substr(0, slash + 1)) + name;
}

}  // namespace tvx
