// The network's nodelist: finding it (the file, or the newest NODELIST.nnn
// of the directory, that the NODELIST line or the user names), reading it
// into memory beside the budget, the plain words for what went wrong, and
// the lookup of a node's system name, location, sysop and flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "costlog/aka.h"

namespace tvx {

// The keyword of an entry; kNode for an ordinary node (none).
enum class NodeKind : uint8_t { kNode, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown };

// A node as the lookup gives it: views into the nodelist's texts, which
// live as long as it does. Code page 437 bytes, an underscore of the file
// already a blank.
struct NodeEntry {
  NodeKind Kind = NodeKind::kNode;
  std::string_view System;
  std::string_view Location;
  std::string_view Sysop;
  // The fields after the speed as they stand, with their commas; empty
  // when there are none.
  std::string_view Flags;
};

// What the reading of a nodelist found.
struct NodelistFigures {
  std::string Name;      // the file read (a DOS name); empty when none was read
  std::string HostPath;  // where it is, as the user finds it on the host
  uint32_t Entries = 0;  // the nodes listed
  // Lines passed over: too few fields, a number that is no number, an
  // unknown keyword, or an entry before any Zone (or after a Zone, Region
  // or Host line whose number is none).
  uint32_t Malformed = 0;
  uint32_t Repeated = 0;  // entries of an address listed before, passed over
};

// One entry as the nodelist keeps it.
struct ListedNode {
  uint64_t Address;  // zone << 32 | net << 16 | node
  uint32_t Line;     // its line in the file
  uint32_t Text;     // where its texts begin in the pool
  uint8_t Length[4];  // system name, location, sysop and flags, in a row
  NodeKind Kind;
};

// A nodelist in memory: its entries in the order of their addresses and
// one pool of their texts, both taken beside the budget, so that neither is
// part of "Used". Without entries when none was read.
struct Nodelist {
  std::unique_ptr<ListedNode[]> Nodes;
  std::unique_ptr<char[]> Texts;
  size_t Count = 0;
  NodelistFigures Figures;
};

// The nodelist of the NODELIST line: a file, or a directory whose newest
// NODELIST.nnn or NODELIST is read (by the time it was last written, then
// the larger name). An empty value reads none and says nothing. Where there
// is no list to read, or it cannot be read or held, one note says why and
// the run goes on without names; lines passed over are counted in one note.
Nodelist ReadConfiguredNodelist(const std::string& configured);

// The files that the NODELIST line names: the file, or every nodelist of
// the directory (NODELIST and NODELIST.nnn), whichever is read.
std::vector<std::string> ConfiguredNodelistFiles(const std::string& configured);

// The nodelist file that the user names, in place of the configured one:
// one that cannot be read stops the run with exit code 2 after a note.
Nodelist ReadNamedNodelist(const std::string& name);

// The entry of the address's node (a point takes its node's); none where
// the node is not listed.
std::optional<NodeEntry> FindNode(const Nodelist& list, const AkaAddress& address);
// The same by the entry's place in the list (0 to Count - 1), for work done
// once for each entry; Count where the node is not listed.
size_t FindNodeIndex(const Nodelist& list, const AkaAddress& address);
NodeEntry EntryAt(const Nodelist& list, size_t index);

}  // namespace tvx
