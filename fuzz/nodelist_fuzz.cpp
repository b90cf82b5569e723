// A nodelist's bytes through the reader and its lookup.
//
// Input: the file's bytes. A model of the format (lines as the DOS rules
// cut them, seven comma-separated fields at least, the zone and net that
// Zone, Region and Host lines begin) computes the entries, the lines passed
// over and the repeats; every entry must be found with its texts.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "costlog/aka.h"
#include "fuzz_common.h"
#include "nodelist/nodelist.h"

namespace {

// Each input overwrites this one file; WriteBytes truncates it first, so nothing of a longer
// former input stays behind.
std::string listPath;

struct ModelEntry {
  std::string System, Location, Sysop, Flags;
  tvx::NodeKind Kind;
};

// Entries is keyed by zone, net and node in 16 bits each, so 2:240/5 has the key 2 << 32 | 240 <<
// 16 | 5.
struct Model {
  std::map<uint64_t, ModelEntry> Entries;
  uint32_t Malformed = 0;
  uint32_t Repeated = 0;
};

// CR, LF and CR LF each end a line: "A\r\nB" gives two lines, "A\n\rB" three, with an empty one
// between. Nothing from the first 0x1A on is read; without one, find gives npos and substr keeps
// it all.
std::vector<std::string> ModelLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t stop = bytes.find_first_of("\r\n", pos);
    const size_t end = stop == std::string_view::npos ? bytes.size() : stop;
    // Bytes past the 255th are dropped, not carried into a next line, because pos moves on from
    // end.
    lines.emplace_back(bytes.substr(pos, std::min<size_t>(end - pos, 255)));
    pos = end + 1;
    if (stop != std::string_view::npos && bytes[stop] == '\r' && pos < bytes.size() &&
        bytes[pos] == '\n') {
      ++pos;
    }
  }
  return lines;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Takes one to five digits up to 65535, so "65536" and the six characters of "000001" both fail.
// On failure value is left as it was.
bool Number(const std::string& text, uint16_t& value) {
  if (text.empty() || text.size() > 5) return false;
  unsigned v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

std::string Blanked(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

Model ReadModel(std::string_view bytes) {
  Model m;
  bool haveZone = false, haveNet = false;
  uint16_t zone = 0, net = 0;
  for (const std::string& line : ModelLines(bytes)) {
    // These lines count in no figure. The blank test also catches an empty line, so line[0] is
    // there to read.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == ';') continue;
    std::vector<std::string> fields;
    size_t from = 0;
    // Only fields closed by a comma are taken here, and from ends at the start of what follows.
    // With six commas the remainder is the seventh field and there are no flags; with more, it is
    // the flags, further commas included.
    while (fields.size() < 7) {
      const size_t comma = line.find(',', from);
      if (comma == std::string::npos) break;
      fields.push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    if (fields.size() < 6) {
      ++m.Malformed;
      continue;
    }
    std::string flags;
    if (fields.size() == 6) {
      fields.push_back(line.substr(from));
    } else {
      flags = line.substr(from);
    }
    static const std::pair<const char*, tvx::NodeKind> kKinds[] = {
        {"", tvx::NodeKind::kNode},         {"ZONE", tvx::NodeKind::kZone},
        {"REGION", tvx::NodeKind::kRegion}, {"HOST", tvx::NodeKind::kHost},
        {"HUB", tvx::NodeKind::kHub},       {"PVT", tvx::NodeKind::kPvt},
        {"HOLD", tvx::NodeKind::kHold},     {"DOWN", tvx::NodeKind::kDown}};
    bool known = false;
    tvx::NodeKind kind = tvx::NodeKind::kNode;
    for (const auto& [word, k] : kKinds) {
      if (Upper(fields[0]) == word) {
        known = true;
        kind = k;
      }
    }
    if (!known) {
      ++m.Malformed;
      continue;
    }
    uint16_t number = 0;
    const bool numbered = Number(fields[1], number);
    uint16_t node = 0;
    // Zone and net change before the line is judged, so a Zone line with a bad number drops both,
    // and entries under it are malformed until a good Zone line comes. A good one also opens the
    // net of its own number: Zone 2 is 2:2/0.
    if (kind == tvx::NodeKind::kZone) {
      haveZone = haveNet = numbered;
      zone = net = number;
    } else if (kind == tvx::NodeKind::kRegion || kind == tvx::NodeKind::kHost) {
      if (haveZone) {
        haveNet = numbered;
        net = number;
      }
    } else {
      node = number;
    }
    if (!numbered || !haveZone || !haveNet) {
      ++m.Malformed;
      continue;
    }
    const uint64_t key = static_cast<uint64_t>(zone) << 32 | static_cast<uint64_t>(net) << 16 | node;
    // The first entry of an address wins. A repeated Host line has already set net, so the nodes
    // below it still belong there.
    if (m.Entries.count(key) != 0) {
      ++m.Repeated;
      continue;
    }
    m.Entries[key] = ModelEntry{Blanked(fields[2]), Blanked(fields[3]), Blanked(fields[4]), flags,
                                kind};
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  listPath = tvxfuzz::SetUp("nodelist") + "/NODELIST.001";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tvxfuzz::WriteBytes(listPath, bytes);
  // Taken after WriteBytes has closed its file, so a different number after the read means the
  // reader left a descriptor open.
  const int fdBefore = tvxfuzz::LowestFreeFd();
  tvx::Nodelist list;
  try {
    list = tvx::ReadNamedNodelist(listPath);
  } catch (const tvxfuzz::ExitCalled& e) {
    // The file is there and readable: only memory may end the run.
    TVX_FUZZ_CHECK(e.Code == 203);
    return 0;
  }
  TVX_FUZZ_CHECK(tvxfuzz::LowestFreeFd() == fdBefore);
  const Model m = ReadModel(bytes);
  TVX_FUZZ_CHECK(list.Figures.Malformed == m.Malformed);
  TVX_FUZZ_CHECK(list.Figures.Repeated == m.Repeated);
  TVX_FUZZ_CHECK(list.Figures.Entries == m.Entries.size());
  TVX_FUZZ_CHECK(list.Count == (m.Entries.empty() ? 0 : m.Entries.size()));
  for (const auto& [key, expected] : m.Entries) {
    tvx::AkaAddress address;
    address.Zone = static_cast<uint16_t>(key >> 32);
    address.Net = static_cast<uint16_t>(key >> 16);
    address.Node = static_cast<uint16_t>(key);
    // For 2:240/5 the key modulo 7 is 3, so point 3 is looked up.
    address.Point = static_cast<uint16_t>(key % 7);  // a point takes its node's entry
    const std::optional<tvx::NodeEntry> found = tvx::FindNode(list, address);
    TVX_FUZZ_CHECK(found.has_value());
    TVX_FUZZ_CHECK(found->System == expected.System && found->Location == expected.Location &&
                   found->Sysop == expected.Sysop && found->Flags == expected.Flags &&
                   found->Kind == expected.Kind);
  }
  // An address the list lacks is not found.
  tvx::AkaAddress missing;
  missing.Zone = 65535;
  missing.Net = 65535;
  missing.Node = 65535;
  // The input can itself list 65535:65535/65535, whose key this is; finding it is then right.
  if (m.Entries.count(0xFFFFFFFFFFFFull) == 0) {
    TVX_FUZZ_CHECK(!tvx::FindNode(list, missing).has_value());
  }
  return 0;
}
