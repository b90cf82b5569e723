#include "nodelist/nodelist.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/memory.h"
#include "platform/startup.h"
#include "support/text.h"

namespace tvx {

namespace {

// The exit code of a nodelist that the user named and that cannot be read.
constexpr int kExitNamedUnread = 2;
// No static std::string: one made before main could stop a run under a
// small memory limit before it began.
constexpr char kNoNames[] = "; no system names are shown";
constexpr size_t kWindowRoom = 256 << 10;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

struct Keyword {
  std::string_view Word;
  NodeKind Kind;
};
constexpr Keyword kKeywords[] = {
    {"", NodeKind::kNode},          {"ZONE", NodeKind::kZone}, {"REGION", NodeKind::kRegion},
    {"HOST", NodeKind::kHost},      {"HUB", NodeKind::kHub},   {"PVT", NodeKind::kPvt},
    {"HOLD", NodeKind::kHold},      {"DOWN", NodeKind::kDown},
};

bool KindOf(std::string_view word, NodeKind& kind) {
  for (const Keyword& k : kKeywords) {
    if (SameIgnoringCase(word, k.Word)) {
      kind = k.Kind;
      return true;
    }
  }
  return false;
}

// A zone, net or node number: one to five digits, at most 65535.
bool NumberOf(std::string_view text, uint16_t& value) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t v = 0;
  for (const char c : text) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  if (v > 0xFFFF) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

uint64_t AddressKey(uint16_t zone, uint16_t net, uint16_t node) {
  return static_cast<uint64_t>(zone) << 32 | static_cast<uint64_t>(net) << 16 | node;
}

// Makes room for wanted items in block, which holds used of them; the
// room at least doubles, so that growing stays linear. False when the
// memory is refused; block is then as it was.
template <typename T>
bool MakeRoom(std::unique_ptr<T[]>& block, size_t used, size_t& room, size_t wanted) {
  if (wanted <= room) return true;
  const size_t next = std::max(wanted, room * 2);
  std::unique_ptr<T[]> bigger = platform::TryNewArray<T>(next);
  if (!bigger) return false;
  if (used > 0) std::memcpy(bigger.get(), block.get(), used * sizeof(T));
  block = std::move(bigger);
  room = next;
  return true;
}

// The lines of one file taken into a nodelist, with the zone and net that
// the entries so far have begun.
struct Reader {
  Nodelist& List;
  size_t NodeRoom = 0;
  size_t TextUsed = 0;
  size_t TextRoom = 0;
  uint32_t Line = 0;
  bool HaveZone = false;
  bool HaveNet = false;
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint32_t FirstMalformed = 0;
  bool OutOfMemory = false;
  int ReadError = 0;  // the DOS error of a read that failed
};

void Malformed(Reader& r) {
  if (r.List.Figures.Malformed++ == 0) r.FirstMalformed = r.Line;
}

// Copies a text field into the pool, an underscore as a blank.
char* PutText(char* out, std::string_view text) {
  const char* const in = text.data();
  for (size_t i = 0; i < text.size(); ++i) {
    // Without a branch: the fields are full of underscores.
    const char c = in[i];
    out[i] = static_cast<char>(c ^ ((c == '_') * ('_' ^ ' ')));
  }
  return out + text.size();
}

// Takes one line: a comment or an empty line is passed, any other is an
// entry or malformed.
void TakeEntryLine(Reader& r, std::string_view line) {
  ++r.Line;
  line = platform::CutView(line, platform::kMaxLine);
  if (IsBlankLine(line) || line[0] == ';') return;

  // keyword, number, system name, location, sysop, phone, speed[, flags]:
  // where each of the first seven fields ends, in one pass.
  size_t end[7];
  int commas = 0;
  for (size_t i = 0; i < line.size() && commas < 7; ++i) {
    if (line[i] == ',') end[commas++] = i;
  }
  if (commas < 6) {
    Malformed(r);
    return;
  }
  if (commas == 6) end[6] = line.size();
  const auto field = [&line, &end](int k) {
    const size_t from = k == 0 ? 0 : end[k - 1] + 1;
    return line.substr(from, end[k] - from);
  };
  const std::string_view flags = commas == 7 ? line.substr(end[6] + 1) : std::string_view();

  NodeKind kind;
  uint16_t number = 0;
  if (!KindOf(field(0), kind)) {
    Malformed(r);
    return;
  }
  const bool numbered = NumberOf(field(1), number);
  uint16_t node = 0;
  switch (kind) {
    case NodeKind::kZone:
      // A zone whose number is none leaves the entries after it without one.
      r.HaveZone = r.HaveNet = numbered;
      r.Zone = r.Net = number;
      break;
    case NodeKind::kRegion:
    case NodeKind::kHost:
      if (!r.HaveZone) break;
      r.HaveNet = numbered;
      r.Net = number;
      break;
    default:
      node = number;
      break;
  }
  if (!numbered || !r.HaveZone || !r.HaveNet) {
    Malformed(r);
    return;
  }

  Nodelist& list = r.List;
  const std::string_view texts[4] = {field(2), field(3), field(4), flags};
  size_t length = 0;
  for (const std::string_view t : texts) length += t.size();
  // The pool's places are kept in 32 bits: a larger one does not fit.
  if (r.TextUsed + length > UINT32_MAX ||
      !MakeRoom(list.Texts, r.TextUsed, r.TextRoom, r.TextUsed + length) ||
      !MakeRoom(list.Nodes, list.Count, r.NodeRoom, list.Count + 1)) {
    r.OutOfMemory = true;
    return;
  }
  ListedNode& entry = list.Nodes[list.Count++];
  entry.Address = AddressKey(r.Zone, r.Net, node);
  entry.Line = r.Line;
  entry.Text = static_cast<uint32_t>(r.TextUsed);
  entry.Kind = kind;
  char* out = list.Texts.get() + r.TextUsed;
  for (int i = 0; i < 3; ++i) out = PutText(out, texts[i]);
  // A line without flags has no text there to copy from.
  if (!flags.empty()) std::memcpy(out, flags.data(), flags.size());
  for (int i = 0; i < 4; ++i) entry.Length[i] = static_cast<uint8_t>(texts[i].size());
  r.TextUsed += length;
}

enum class Outcome { kRead, kUnread, kNoMemory };

// Reads the open file's lines in windows into the list.
Outcome ReadLines(platform::TextFile& file, Reader& r) {
  const uint64_t size = platform::FileSizeNow(file);
  // A regular file's texts fit in its size; any other grows its pool.
  r.TextRoom = size > 0 && size < UINT32_MAX ? static_cast<size_t>(size) : 64 << 10;
  r.NodeRoom = static_cast<size_t>(std::min<uint64_t>(size / 64, 1 << 20)) + 16;
  r.List.Texts = platform::TryNewArray<char>(r.TextRoom);
  r.List.Nodes = platform::TryNewArray<ListedNode>(r.NodeRoom);
  platform::TextWindow windows[2];
  for (platform::TextWindow& w : windows) {
    // The lines are taken one by one on this thread: small windows, used
    // again, spare the host's fresh pages.
    w.Room = std::min(platform::WindowRoom(size), kWindowRoom);
    w.Data = platform::WindowData(platform::TryNewArray<char>(w.Room).release());
    if (!w.Data) return Outcome::kNoMemory;
  }
  if (!r.List.Texts || !r.List.Nodes) return Outcome::kNoMemory;

  platform::ReadWindow(file, nullptr, windows[0]);
  for (int current = 0;; current = 1 - current) {
    const platform::TextWindow& w = windows[current];
    const char* const data = w.Data.get();
    size_t at = 0;
    while (at < w.Lines) {
      const size_t begin = at;
      const size_t length = platform::TakeLine(data, at, w.Lines);
      TakeEntryLine(r, std::string_view(data + begin, length));
      if (r.OutOfMemory) return Outcome::kNoMemory;
    }
    if (w.Error != 0) {
      r.ReadError = w.Error;
      return Outcome::kUnread;
    }
    if (w.AtEnd) return Outcome::kRead;
    platform::ReadWindow(file, &w, windows[1 - current]);
  }
}

// Puts the entries in the order of their addresses; of an address listed
// more than once the first entry stays. Gives the line of the first entry
// passed over.
uint32_t SortAndKeepFirst(Nodelist& list) {
  ListedNode* const nodes = list.Nodes.get();
  std::sort(nodes, nodes + list.Count, [](const ListedNode& a, const ListedNode& b) {
    return a.Address != b.Address ? a.Address < b.Address : a.Line < b.Line;
  });
  size_t kept = 0;
  uint32_t firstRepeated = 0;
  for (size_t i = 0; i < list.Count; ++i) {
    if (kept > 0 && nodes[kept - 1].Address == nodes[i].Address) {
      if (list.Figures.Repeated++ == 0 || nodes[i].Line < firstRepeated) {
        firstRepeated = nodes[i].Line;
      }
      continue;
    }
    nodes[kept++] = nodes[i];
  }
  list.Count = kept;
  list.Figures.Entries = static_cast<uint32_t>(kept);
  return firstRepeated;
}

// The name, and where it is on the host unless that is the name itself.
std::string Where(const std::string& name, const std::string& hostPath) {
  if (hostPath.empty()) return name;
  const std::string shown = platform::ShownPath(hostPath);
  return shown == name ? name : name + " (on this host " + shown + ")";
}

// Why a file could not be opened or read.
std::string Reason(int result, const std::string& hostPath) {
  if (hostPath.empty()) return "its drive is not mapped";
  if (result == platform::kInUse) return "another process holds it locked";
  const std::string words = platform::FailureWords();
  return words.empty() ? "DOS error " + IntToStr(result) : words;
}

// "1 malformed line skipped (line 7)", "3 ... (the first is line 7)".
std::string Passed(uint32_t count, const std::string& one, const std::string& many,
                   uint32_t first) {
  return IntToStr(static_cast<int32_t>(count)) + " " + (count == 1 ? one : many) +
         " skipped (" + (count == 1 ? "" : "the first is ") + "line " +
         IntToStr(static_cast<int32_t>(first)) + ")";
}

// A file that cannot be read: a note, and for a file named by the user the
// stop.
void NoteUnread(const std::string& name, int result, const std::string& hostPath, bool named) {
  const std::string words = Reason(result, hostPath);
  if (named) {
    platform::Note("cannot read the nodelist " + Where(name, hostPath) + ": " + words);
    platform::Exit(kExitNamedUnread);
  }
  if (result == platform::kFileNotFound || result == platform::kPathNotFound) {
    platform::Note("NODELIST " + Where(name, hostPath) + " was not found: " + words + kNoNames);
  } else {
    platform::Note("cannot read the nodelist " + Where(name, hostPath) + ": " + words + kNoNames);
  }
}

// Reads the nodelist file name into list.
void ReadNodelistFile(const std::string& name, bool named, Nodelist& list) {
  platform::TextFile file;
  const int result = platform::OpenForReading(name, file);
  if (result != 0) {
    NoteUnread(name, result, file.HostPath, named);
    return;
  }
  Reader reader{list};
  const Outcome outcome = ReadLines(file, reader);
  platform::CloseFile(file);
  if (outcome != Outcome::kRead) {
    list = Nodelist{};
    if (outcome == Outcome::kUnread) {
      NoteUnread(name, reader.ReadError, file.HostPath, named);
    } else {
      platform::Note("the nodelist " + Where(name, file.HostPath) +
                     " does not fit in the memory left" + kNoNames);
    }
    return;
  }
  const uint32_t firstRepeated = SortAndKeepFirst(list);
  NodelistFigures& figures = list.Figures;
  figures.Name = name;
  figures.HostPath = platform::ShownPath(file.HostPath);

  std::string passed;
  if (figures.Malformed > 0) {
    passed = Passed(figures.Malformed, "malformed line", "malformed lines", reader.FirstMalformed);
  }
  if (figures.Repeated > 0) {
    passed += (passed.empty() ? "" : "; ") +
              Passed(figures.Repeated, "entry for an address listed before",
                     "entries for addresses listed before", firstRepeated);
  }
  if (figures.Entries == 0) {
    // Nothing to look up: the memory goes, the figures stay.
    list.Nodes.reset();
    list.Texts.reset();
    platform::Note("the nodelist " + Where(name, file.HostPath) + " lists no node" +
                   (passed.empty() ? std::string() : ": " + passed) + kNoNames);
  } else if (!passed.empty()) {
    platform::Note("the nodelist " + Where(name, file.HostPath) + ": " + passed);
  }
}

// What a name of a directory's listing is to the nodelist.
enum class ListName { kOther, kNodelist, kPacked };

ListName NameKind(std::string_view name) {
  constexpr std::string_view kBase = "NODELIST";
  if (name.size() < kBase.size() || !SameIgnoringCase(name.substr(0, kBase.size()), kBase)) {
    return ListName::kOther;
  }
  const std::string_view rest = name.substr(kBase.size());
  if (rest.empty()) return ListName::kNodelist;
  if (rest[0] != '.') return ListName::kOther;
  // A DOS extension: three digits are the day of the issue, anything else
  // an archive of one (NODELIST.Z12, NODELIST.A12).
  const std::string_view extension = rest.substr(1);
  if (extension.empty() || extension.size() > 3 || extension.find('.') != std::string_view::npos) {
    return ListName::kOther;
  }
  const bool day = extension.size() == 3 &&
                   std::all_of(extension.begin(), extension.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
  return day ? ListName::kNodelist : ListName::kPacked;
}

// Whether entry a is to be read rather than b: written later, or at the
// same time under the larger name.
bool Newer(const platform::DirEntry& a, const platform::DirEntry& b) {
  if (a.Written != b.Written) return a.Written > b.Written;
  const std::string upperA = UpperCase(a.Name);
  const std::string upperB = UpperCase(b.Name);
  return upperA != upperB ? upperA > upperB : a.Name > b.Name;
}

// A name in the directory, with the separator that the directory's name
// uses.
std::string JoinName(const std::string& dir, const std::string& name) {
  const char last = dir.empty() ? '\\' : dir.back();
  if (last == '\\' || last == '/' || last == ':') return dir + name;
  const size_t cut = dir.find_last_of("\\/");
  return dir + (cut != std::string::npos && dir[cut] == '/' ? '/' : '\\') + name;
}

// The nodelist to read in the directory; false, after a note, where there
// is none.
bool ChooseInDirectory(const std::string& dir, std::string& chosen) {
  std::vector<platform::DirEntry> entries;
  const int result = platform::ListDirectory(dir, "NODELIST*", entries);
  const std::string hostPath = platform::ResolveName(dir).Path;
  if (result != 0) {
    platform::Note("cannot list NODELIST " + Where(dir, hostPath) + ": " +
                   Reason(result, hostPath) + kNoNames);
    return false;
  }
  const platform::DirEntry* best = nullptr;
  std::vector<std::string> packed;
  for (const platform::DirEntry& entry : entries) {
    if (entry.Directory) continue;
    switch (NameKind(entry.Name)) {
      case ListName::kNodelist:
        if (best == nullptr || Newer(entry, *best)) best = &entry;
        break;
      case ListName::kPacked: packed.push_back(entry.Name); break;
      case ListName::kOther: break;
    }
  }
  if (best != nullptr) {
    chosen = JoinName(dir, best->Name);
    return true;
  }
  if (packed.empty()) {
    platform::Note("NODELIST " + Where(dir, hostPath) +
                   " is a directory without a nodelist (NODELIST or NODELIST.nnn, nnn three "
                   "digits)" + kNoNames);
    return false;
  }
  std::sort(packed.begin(), packed.end());
  constexpr size_t kShown = 3;
  std::string names;
  for (size_t i = 0; i < packed.size() && i < kShown; ++i) {
    names += (i == 0 ? "" : ", ") + packed[i];
  }
  if (packed.size() > kShown) {
    names += " and " + IntToStr(static_cast<int32_t>(packed.size() - kShown)) + " more";
  }
  platform::Note("NODELIST " + Where(dir, hostPath) + " holds only packed nodelists (" + names +
                 "), which are not read: unpack one as NODELIST.nnn" + kNoNames);
  return false;
}

}  // namespace

std::vector<std::string> ConfiguredNodelistFiles(const std::string& configured) {
  if (configured.empty() || !platform::IsDirectoryName(configured)) {
    return configured.empty() ? std::vector<std::string>() : std::vector<std::string>{configured};
  }
  std::vector<platform::DirEntry> entries;
  std::vector<std::string> files;
  if (platform::ListDirectory(configured, "NODELIST*", entries) != 0) return files;
  for (const platform::DirEntry& entry : entries) {
    if (!entry.Directory && NameKind(entry.Name) == ListName::kNodelist) {
      files.push_back(JoinName(configured, entry.Name));
    }
  }
  return files;
}

Nodelist ReadConfiguredNodelist(const std::string& configured) {
  Nodelist list;
  if (configured.empty()) return list;
  std::string name = configured;
  if (platform::IsDirectoryName(configured) && !ChooseInDirectory(configured, name)) return list;
  ReadNodelistFile(name, false, list);
  return list;
}

Nodelist ReadNamedNodelist(const std::string& name) {
  Nodelist list;
  ReadNodelistFile(name, true, list);
  return list;
}

size_t FindNodeIndex(const Nodelist& list, const AkaAddress& address) {
  const uint64_t key = AddressKey(address.Zone, address.Net, address.Node);
  const ListedNode* const begin = list.Nodes.get();
  const ListedNode* const end = begin + list.Count;
  const ListedNode* const at = std::lower_bound(
      begin, end, key, [](const ListedNode& node, uint64_t k) { return node.Address < k; });
  return at == end || at->Address != key ? list.Count : static_cast<size_t>(at - begin);
}

std::optional<NodeEntry> FindNode(const Nodelist& list, const AkaAddress& address) {
  const size_t index = FindNodeIndex(list, address);
  if (index == list.Count) return std::nullopt;
  return EntryAt(list, index);
}

NodeEntry EntryAt(const Nodelist& list, size_t index) {
  const ListedNode* const at = list.Nodes.get() + index;
  const char* text = list.Texts.get() + at->Text;
  std::string_view parts[4];
  for (int i = 0; i < 4; ++i) {
    parts[i] = std::string_view(text, at->Length[i]);
    text += at->Length[i];
  }
  return NodeEntry{at->Kind, parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace tvx
