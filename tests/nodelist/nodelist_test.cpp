// The nodelist: its lines into entries, the file chosen in a directory,
// the notes for what went wrong, the stop for a file named by the user and
// the want of memory.
#include "nodelist/nodelist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "costlog/aka.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;
using tvx::Nodelist;

// What the exit hook throws in place of ending the process. A test that expects the program to
// stop catches it and checks Code; where no stop is expected it goes uncaught and fails the test.
struct Ended {
  int Code;
};
[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

// A nodelist's lines, each with CR LF.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The names stand in the order of the enumeration, whose value is the index. A kind added or moved
// there needs the same change here, or a wrong name is shown or the array is read past its end.
const char* KindName(tvx::NodeKind kind) {
  static const char* const kNames[] = {"node", "zone", "region", "host",
                                       "hub",  "pvt",  "hold",   "down"};
  return kNames[static_cast<int>(kind)];
}

// What the lookup gives an address: "kind|system|location|sysop|flags",
// or "-" for a node that is not listed.
std::string Shown(const Nodelist& list, const std::string& address) {
  // The lookup is by node, so an address with a point, such as 2:2454/101.7, gives what 2:2454/101
  // gives. A listed node with empty texts comes out as "node||||", which keeps it apart from the
  // "-" of one that is not listed.
  const auto entry = tvx::FindNode(list, tvx::StrToAka(address));
  if (!entry) return "-";
  return std::string(KindName(entry->Kind)) + "|" + std::string(entry->System) + "|" +
         std::string(entry->Location) + "|" + std::string(entry->Sysop) + "|" +
         std::string(entry->Flags);
}

// A test's installation: drive C: is its directory.
class NodelistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TVXCOST_DRIVES", ("C=" + dir_.Path()).c_str(), 1);
    const char* argv[] = {"tvxcost"};
    p::InitPlatform(1, argv);
  }
  void TearDown() override {
    // Tests set these hooks and the window size for the whole process, and some leave them set
    // when they end; clearing them here keeps a later test from meeting refused allocations or a
    // throwing exit.
    p::SetFaultHook(nullptr);
    p::SetExitHook(nullptr);
    p::SetWindowTuning({0, 0});
    unsetenv("TVXCOST_DRIVES");
  }

  // A file below drive C:, by its name there ("NET/NODELIST").
  void Write(const std::string& relative, const std::string& bytes) {
    tvxtest::WriteFile(dir_ / relative, bytes);
  }
  // Where a name below drive C: is on this host, as the notes show it.
  std::string Host(std::string relative) const {
#ifdef _WIN32
    for (char& c : relative) {
      if (c == '/') c = '\\';
    }
    return dir_.Path() + "\\" + relative;
#else
    return dir_ / relative;
#endif
  }

  // The start of a note on C:\NET\NODELIST.
  std::string OnNodelist() const {
    return "tvxcost: the nodelist C:\\NET\\NODELIST (on this host " + Host("NET/NODELIST") + ")";
  }

  // The configured nodelist read, with what standard error got meanwhile.
  static std::pair<Nodelist, std::string> Configured(const std::string& name) {
    testing::internal::CaptureStderr();
    Nodelist list = tvx::ReadConfiguredNodelist(name);
    return {std::move(list), testing::internal::GetCapturedStderr()};
  }

  tvxtest::TempDir dir_;
};

// Ends the notes after which the run goes on with an empty list. Notes on single skipped lines do
// not carry it, since the remaining entries still give names.
const std::string kNoNames = "; no system names are shown\n";

// ---- Lines into entries ------------------------------------------------------

TEST_F(NodelistTest, KeywordsBeginZonesAndNetsAndTextsTakeTheirBlanks) {
  // Zone, Region and Host open a net under their own number, with themselves as node 0: Zone,2 is
  // 2:2/0 and Host,2454 is 2:2454/0. The other lines are nodes of the net last opened, so ,5 after
  // host,240 is 2:240/5. Keywords are matched without regard to case. The line of node 102 has its
  // seven fields, even if most are empty, and is therefore an entry.
  Write("NET/NODELIST", Crlf({
      ";A Testnet Nodelist for Friday, 14 October 1994 -- Day number 287",
      ";",
      "",
      "Zone,2,Zone_Two_Gate,Kestel,Ann_Zonekeeper,49-1-1,9600,CM,XA",
      "Region,24,Region_Desk,Upper_Vale,Rex_Region,49-1-2,9600",
      "Host,2454,Net_Host,Hollmark,Hal_Host,49-1-3,9600,XA",
      "Hub,100,The_Hub,Hollmark,Hub_Op,49-1-4,14400,CM",
      ",101,Plain_Node,Br\x81" "ckenau,Jo_Doe,49-1-5,33600,CM,XA,V34,U,T_Z",
      ",102,,,,,",
      "Pvt,130,Hidden_Box,Hollmark,Pri_Vate,-Unpublished-,9600",
      "Hold,140,Held_Box,Hollmark,Ho_Ld,49-1-6,2400",
      "Down,150,Gone_Box,Hollmark,Do_Wn,49-1-7,2400,",
      "host,240,Small_Host,Elsby,Sam_Small,49-2-1,9600",
      ",5,Fifth,Elsby,Fi_Fth,49-2-5,9600",
      "ZONE,1,First_Zone,Lake_Amber,Zed_One,1-1-1,9600",
      "rEgIoN,13,Thirteen,Harbour,Rae_Gion,1-1-2,9600",
      ",20,Under_Region,Harbour,Una_Der,1-1-3,9600",
      "hUB,21,Lower_Case_Hub,Harbour,Hu_Bee,1-1-4,9600",
  }));
  const auto [list, errors] = Configured("C:\\NET\\NODELIST");
  EXPECT_EQ(errors, "");
  // Underscores become blanks in the system, location and sysop, while T_Z in the flags keeps its
  // own. The literal is broken after \x81 because the c that follows would be taken as another hex
  // digit.
  const std::pair<const char*, std::string> rows[] = {
      {"2:2/0", "zone|Zone Two Gate|Kestel|Ann Zonekeeper|CM,XA"},
      {"2:24/0", "region|Region Desk|Upper Vale|Rex Region|"},
      {"2:2454/0", "host|Net Host|Hollmark|Hal Host|XA"},
      {"2:2454/100", "hub|The Hub|Hollmark|Hub Op|CM"},
      // The flags stay as they stand; the texts are code page 437 bytes.
      {"2:2454/101", "node|Plain Node|Br\x81" "ckenau|Jo Doe|CM,XA,V34,U,T_Z"},
      {"2:2454/101.7", "node|Plain Node|Br\x81" "ckenau|Jo Doe|CM,XA,V34,U,T_Z"},
      {"2:2454/102", "node||||"},
      {"2:2454/130", "pvt|Hidden Box|Hollmark|Pri Vate|"},
      {"2:2454/140", "hold|Held Box|Hollmark|Ho Ld|"},
      {"2:2454/150", "down|Gone Box|Hollmark|Do Wn|"},
      {"2:240/0", "host|Small Host|Elsby|Sam Small|"},
      {"2:240/5", "node|Fifth|Elsby|Fi Fth|"},
      {"1:1/0", "zone|First Zone|Lake Amber|Zed One|"},
      {"1:13/0", "region|Thirteen|Harbour|Rae Gion|"},
      {"1:13/20", "node|Under Region|Harbour|Una Der|"},
      {"1:13/21", "hub|Lower Case Hub|Harbour|Hu Bee|"},
      // Not listed: another node, net or zone; a node number as a net.
      {"2:2454/103", "-"},
      {"2:2455/101", "-"},
      {"3:2454/101", "-"},
      {"2:24/101", "-"},
      {"2:240/20", "-"},
      {"1:2454/101", "-"},
  };
  for (const auto& [address, shown] : rows) EXPECT_EQ(Shown(list, address), shown) << address;
  EXPECT_EQ(list.Figures.Entries, 15u);
  EXPECT_EQ(list.Figures.Malformed, 0u);
  EXPECT_EQ(list.Figures.Repeated, 0u);
  EXPECT_EQ(list.Figures.Name, "C:\\NET\\NODELIST");
  EXPECT_EQ(list.Figures.HostPath, Host("NET/NODELIST"));
  // An input of the run: no output may be written over it.
  EXPECT_TRUE(p::IsReadThisRun("C:\\NET\\NODELIST"));
}

// The text rules of DOS: every line end, the Ctrl-Z that ends the file, the
// cut at 255 characters, in windows of any size.
TEST_F(NodelistTest, LineEndsCtrlZAndTheCutInAnyWindow) {
  const std::string zone = "Zone,2,Z,L,S,P,9600";
  const std::string longFlags = std::string(200, 'F') + "," + std::string(100, 'G');
  const std::string longLine = ",6,Long,Loc,Sys,Ph,9600," + longFlags;
  // The fields before the flags take 24 characters, so 255 - 24 = 231 are left for the flags: the
  // 200 F, the comma and 30 of the 100 G.
  const std::string cutFlags = longFlags.substr(0, 255 - (longLine.size() - longFlags.size()));
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::pair<std::string, std::string>> Expected;
    uint32_t Entries;
  } cases[] = {
      {"LF, CR and CR LF",
       zone + "\n,1,A,L,S,P,9600\r,2,B,L,S,P,9600\r\n,3,C,L,S,P,9600\n\r\n,4,D,L,S,P,9600",
       {{"2:2/1", "node|A|L|S|"}, {"2:2/2", "node|B|L|S|"}, {"2:2/3", "node|C|L|S|"},
        {"2:2/4", "node|D|L|S|"}},
       5},
      {"a Ctrl-Z ends the file",
       zone + "\r\n,1,A,L,S,P,9600\r\n\x1a,2,B,L,S,P,9600\r\n",
       {{"2:2/1", "node|A|L|S|"}, {"2:2/2", "-"}},
       2},
      {"a line is cut at 255 characters",
       zone + "\r\n" + longLine + "\r\n,7,After,L,S,P,9600\r\n",
       {{"2:2/6", "node|Long|Loc|Sys|" + cutFlags}, {"2:2/7", "node|After|L|S|"}},
       3},
  };
  for (const Case& c : cases) {
    // 0 leaves the size to the platform. At 300 the line of 325 characters is longer than the size
    // asked for, so its parts have to be joined across windows.
    for (const size_t window : {size_t{0}, size_t{300}, size_t{700}}) {
      SCOPED_TRACE(std::string(c.Name) + ", window " + std::to_string(window));
      p::SetWindowTuning({window, 0});
      // Enough lines before them that they meet the windows' ends anywhere.
      std::string filler;
      // Lines of 3 to 42 bytes, 900 in all, so the case's own bytes begin past the first window of
      // 300 or 700. As comments they add no entry and leave the counts alone.
      for (size_t i = 0; i < 40; ++i) filler += ";" + std::string(i, '-') + "\r\n";
      Write("NET/NODELIST", filler + c.Bytes);
      const auto [list, errors] = Configured("C:\\NET\\NODELIST");
      // Silence matters in the case of the cut: the 70 characters beyond the 255th are dropped,
      // not read as a line of their own, which would be noted as malformed.
      EXPECT_EQ(errors, "");
      for (const auto& [address, shown] : c.Expected) {
        EXPECT_EQ(Shown(list, address), shown) << address;
      }
      EXPECT_EQ(list.Figures.Entries, c.Entries);
    }
  }
}

TEST_F(NodelistTest, RepeatedAddressesKeepTheirFirstEntryMalformedLinesAreCounted) {
  Write("NET/NODELIST", Crlf({
      ",1,Before_Any_Zone,L,S,P,9600",    // 1: malformed
      "Zone,2,Z,L,S,P,9600",               // 2
      ",1,First,L,S,P,9600",               // 3
      ",1,Second,L,S,P,9600",              // 4: repeated
      "Boss,2:2/1,B,L,S,P,9600",           // 5: malformed, unknown keyword
      ",x1,No_Number,L,S,P,9600",          // 6: malformed
      ",65536,Too_Large,L,S,P,9600",       // 7: malformed
      ",2,Too,Few,Fields,P",               // 8: malformed
      "Host,abc,No_Net,L,S,P,9600",        // 9: malformed, and the net is unknown
      ",3,Whose_Net,L,S,P,9600",           // 10: malformed
      "Host,2454,H,L,S,P,9600",            // 11
      ",1,Third,L,S,P,9600",               // 12
      "Zone,2,Again,L,S,P,9600",           // 13: repeated (2:2/0)
      ",1,Fourth,L,S,P,9600",              // 14: repeated
      "Zone,z,No_Number,L,S,P,9600",       // 15: malformed, and the zone is unknown
      ",9,Whose_Zone,L,S,P,9600",          // 16: malformed
      "Zone,3,Z3,L,S,P,9600",              // 17
      ",9,Ninth,L,S,P,9600",               // 18
  }));
  const auto [list, errors] = Configured("C:\\NET\\NODELIST");
  EXPECT_EQ(Shown(list, "2:2/1"), "node|First|L|S|");
  EXPECT_EQ(Shown(list, "2:2/0"), "zone|Z|L|S|");
  EXPECT_EQ(Shown(list, "2:2454/1"), "node|Third|L|S|");
  // Nodes 3 and 9 stood under a Host and a Zone without a usable number. They must not turn up in
  // the net that was open before, where a call would be shown with another node's name.
  EXPECT_EQ(Shown(list, "2:2/3"), "-");
  EXPECT_EQ(Shown(list, "2:2454/3"), "-");
  EXPECT_EQ(Shown(list, "2:2/9"), "-");
  EXPECT_EQ(Shown(list, "3:3/9"), "node|Ninth|L|S|");
  EXPECT_EQ(list.Figures.Entries, 6u);
  EXPECT_EQ(list.Figures.Malformed, 9u);
  EXPECT_EQ(list.Figures.Repeated, 3u);
  EXPECT_EQ(errors, OnNodelist() +
                        ": 9 malformed lines skipped (the first is line 1); 3 entries for "
                        "addresses listed before skipped (the first is line 4)\n");

  Write("NET/NODELIST", Crlf({"Zone,2,Z,L,S,P,9600", ",1,A,L,S,P,9600", ",1,B,L,S,P,9600"}));
  EXPECT_EQ(Configured("C:\\NET\\NODELIST").second,
            OnNodelist() + ": 1 entry for an address listed before skipped (line 3)\n");
  Write("NET/NODELIST", Crlf({";", "Zone,2,Z,L,S,P,9600", "Region"}));
  EXPECT_EQ(Configured("C:\\NET\\NODELIST").second,
            OnNodelist() + ": 1 malformed line skipped (line 3)\n");
}

// Many entries, their nets out of order, looked up one by one.
TEST_F(NodelistTest, ThousandsOfEntriesInAnyOrderAreAllFound) {
  const int nets[] = {2454, 240, 2410, 24, 2457, 246, 2401};
  std::string text = "Zone,2,Z,L,S,P,9600\r\n";
  for (const int net : nets) {
    text += "Host," + std::to_string(net) + ",H" + std::to_string(net) + ",L,S,P,9600\r\n";
    // From 700 down to 1 in steps of 3 makes 234 nodes for each net, in falling order, so neither
    // the nets nor the nodes stand sorted in the file.
    for (int node = 700; node >= 1; node -= 3) {
      text += "," + std::to_string(node) + ",N" + std::to_string(net) + "_" +
              std::to_string(node) + ",L,S,P,9600\r\n";
    }
  }
  // Each net once more, later: the first entries stay, however the sort
  // moves them.
  for (const int net : nets) {
    text += "Host," + std::to_string(net) + ",Again,L,S,P,9600\r\n";
    // The same 234 numbers, this time rising. If sorting lost the file's order among equal
    // addresses, some of these entries could win and show Again as their system.
    for (int node = 1; node <= 700; node += 3) {
      text += "," + std::to_string(node) + ",Again,L,S,P,9600\r\n";
    }
  }
  Write("NET/NODELIST", text);
  for (const size_t window : {size_t{0}, size_t{4096}}) {
    p::SetWindowTuning({window, 0});
    const auto [list, errors] = Configured("C:\\NET\\NODELIST");
    EXPECT_EQ(errors, OnNodelist() +
                          ": 1645 entries for addresses listed before skipped (the first is "
                          "line 1647)\n");
    EXPECT_EQ(list.Figures.Entries, 1u + 7u * (1u + 234u));
    EXPECT_EQ(list.Figures.Repeated, 7u * (1u + 234u));
    for (const int net : nets) {
      const std::string at = "2:" + std::to_string(net) + "/";
      EXPECT_EQ(Shown(list, at + "0"), "host|H" + std::to_string(net) + "|L|S|");
      // The numbers between the listed ones are asked for too, so about two of three must give
      // "-"; 701 lies beyond the last node.
      for (int node = 1; node <= 701; ++node) {
        const std::string name = "N" + std::to_string(net) + " " + std::to_string(node);
        const std::string expected = (700 - node) % 3 == 0 && node <= 700 ? "node|" + name + "|L|S|"
                                                                            : "-";
        ASSERT_EQ(Shown(list, at + std::to_string(node)), expected) << at << node;
      }
    }
  }
}

// The sample installation's nodelist, as its configuration names it, for
// the nodes that its logs call.
TEST_F(NodelistTest, TheSampleNamesTheNodesThatItsLogsCall) {
  // Points drive C: to the sample in place of the test's own directory that SetUp gave it;
  // TearDown takes it away again.
  setenv("TVXCOST_DRIVES", "C=" TVX_SOURCE_DIR "/examples/c", 1);
  const auto [list, errors] = Configured("C:\\NET\\NODELIST");
  EXPECT_EQ(errors, "");
  const std::pair<const char*, std::string> rows[] = {
      {"1:3614/20", "node|The Salt Cellar|Gullhaven NB|Ivy Penwarden|CM,XA,V32B"},
      {"2:240/5", "node|Lantern Quay|Uferstadt|Greta Holm|CM,XA,V32B"},
      {"2:2410/1", "node|Moorfeld Mailbox|Moorfeld|Rieke Tamm|XA"},
      {"2:2454/0", "host|Hollmark Net|Hollmark|Kaspar Lindqvist|CM,XA,V32B"},
      {"2:2454/17", "node|Brackwater BBS|Hollmark|Nele Fenske|XA"},
      {"2:2454/101", "node|Tidepool|Hollmark|Mara Tessin|CM,XA,V32B"},
      {"2:2454/130.4", "pvt|Lighthouse Point|Hollmark|Per Aalund|XA"},
      {"2:2/0", "zone|Kelpnet Zone 2 Gate|Kestelbr\x81nn|Ansgar Wendling|CM,XA,V32B"},
      // Another network's nodes: its list is not this one.
      {"44:101/0", "-"},
      {"44:101/7.2", "-"},
  };
  for (const auto& [address, shown] : rows) EXPECT_EQ(Shown(list, address), shown) << address;
  EXPECT_EQ(list.Figures.Entries, 17u);
}

// ---- The file of a directory ---------------------------------------------

TEST_F(NodelistTest, ADirectoryGivesItsNewestNodelist) {
  struct File {
    std::string Name;
    int Seconds;  // written that long after the first
    bool Directory = false;
  };
  // An @ in Note stands for the directory's path on the host. In the case of packed lists four
  // names count as packed and three are shown, in name order; nodelist.a87 is the 1 more, as
  // capitals sort before small letters. NODELIST.0888 is not among them.
  struct Case {
    const char* What;
    std::vector<File> Files;
    std::string Chosen;  // empty: none, and the note
    std::string Note = std::string();
  } cases[] = {
      {"the newest by time, not by name",
       {{"NODELIST.100", 60}, {"NODELIST.200", 0}},
       "NODELIST.100"},
      {"at the same time the larger name, case-blind",
       {{"nodelist.101", 0}, {"NODELIST.100", 0}, {"NODELIST.099", 0}}, "nodelist.101"},
      {"a plain NODELIST counts", {{"NODELIST", 90}, {"NODELIST.300", 30}}, "NODELIST"},
      {"beside a NODELIST.nnn of its time it is the smaller name",
       {{"NODELIST", 30}, {"NODELIST.300", 30}}, "NODELIST.300"},
      {"packed ones and others are not read",
       {{"NODELIST.Z88", 90}, {"NODELIST.A88", 90}, {"NODELIST.1234", 90}, {"NODELISTS", 90},
        {"NODELIST.12", 90}, {"NODELIST.088", 0}},
       "NODELIST.088"},
      {"a directory of the name is no nodelist",
       {{"NODELIST.200", 90, true}, {"NODELIST.100", 0}}, "NODELIST.100"},
      {"only packed ones",
       {{"NODELIST.Z88", 0}, {"nodelist.a87", 9}, {"NODELIST.12", 0}, {"NODELIST.A86", 0},
        {"NODELIST.0888", 0}, {"FILES.BBS", 0}},
       "",
       "NODELIST C:\\NET (on this host @) holds only packed nodelists (NODELIST.12, "
       "NODELIST.A86, NODELIST.Z88 and 1 more), which are not read: unpack one as NODELIST.nnn"},
      {"none", {{"NODELIST.TXT.100", 0}, {"FILES.BBS", 0}, {"NODELIST.100", 0, true}}, "",
       "NODELIST C:\\NET (on this host @) is a directory without a nodelist (NODELIST or "
       "NODELIST.nnn, nnn three digits)"},
      {"an empty directory", {}, "",
       "NODELIST C:\\NET (on this host @) is a directory without a nodelist (NODELIST or "
       "NODELIST.nnn, nnn three digits)"},
  };
  namespace fs = std::filesystem;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(fs::path(dir_ / "NET"));
    tvxtest::MakeDirs(dir_ / "NET");
    const fs::file_time_type start = fs::last_write_time(fs::path(dir_ / "NET"));
    for (const File& f : c.Files) {
      const fs::path at(dir_ / ("NET/" + f.Name));
      if (f.Directory) {
        // Made after the start, so no older than any file.
        tvxtest::MakeDirs(dir_ / ("NET/" + f.Name));
        continue;
      }
      // Each file tells by its sysop which one was read.
      Write("NET/" + f.Name, Crlf({"Zone,2,Z,L," + f.Name + ",P,9600"}));
      // The times are set by hand: files written one after another would get times in the order of
      // writing, and the cases need both exact ties and a newer file with a smaller name.
      fs::last_write_time(at, start + std::chrono::seconds(f.Seconds));
    }
#ifdef _WIN32
    // Names keep the spelling given here: the file system is case-blind.
    const char* const spellings[] = {"C:\\NET"};
#else
    const char* const spellings[] = {"C:\\NET", "C:\\NET\\", "c:/net"};
#endif
    for (const char* configured : spellings) {
      SCOPED_TRACE(configured);
      const auto [list, errors] = Configured(configured);
      if (c.Chosen.empty()) {
        // The first C:\NET in the note is the configured name, which stands before the host path,
        // so replacing the first match puts the spelling under test in the right place.
        std::string note = c.Note;
        note.replace(note.find('@'), 1, Host("NET"));
        // The name as it was configured.
        note.replace(note.find("C:\\NET"), 6, configured);
        EXPECT_EQ(errors, "tvxcost: " + note + kNoNames);
        EXPECT_EQ(list.Figures.Name, "");
        EXPECT_EQ(Shown(list, "2:2/0"), "-");
        continue;
      }
      EXPECT_EQ(errors, "");
      EXPECT_EQ(Shown(list, "2:2/0"), "zone|Z|L|" + c.Chosen + "|");
      // The file's name joined as the directory's name is written.
      const std::string dirName = configured;
      const std::string separator = dirName.back() == '\\'                   ? ""
                                    : dirName.find('/') != std::string::npos ? "/"
                                                                             : "\\";
      EXPECT_EQ(list.Figures.Name, dirName + separator + c.Chosen);
      EXPECT_EQ(list.Figures.HostPath, Host("NET/" + c.Chosen));
    }
  }
}

// ---- Notes --------------------------------------------------------------------

#ifdef _WIN32
// The host's words for a failure are its own; the note carries them.
std::string Words(const char*) { return p::FailureWords(); }
#else
std::string Words(const char* posix) { return posix; }
#endif

TEST_F(NodelistTest, WhatCannotBeReadGetsOneNoteAndNoNames) {
  // Has lines, yet none that could be an entry: it is read without a failure and still gets a
  // note, as a list without nodes shows no names.
  Write("NET/EMPTY", Crlf({";A nothing but comments", "", ";"}));
  Write("NET/FULL", Crlf({"Zone,2,Z,L,S,P,9600", ",1,A,L,S,P,9600"}));
  struct Case {
    const char* Configured;
    p::FaultHook Fault;
    std::string Note;  // "@" is the host path, "#" the host's words
    const char* PosixWords;
  } cases[] = {
      {"C:\\NET\\NODELIST", nullptr,
       "NODELIST C:\\NET\\NODELIST (on this host @NET/NODELIST) was not found: #",
       "No such file or directory"},
      {"C:\\NODES\\NODELIST", nullptr,
       "NODELIST C:\\NODES\\NODELIST (on this host @NODES/NODELIST) was not found: #",
       "No such file or directory"},
      {"C:\\NET\\EMPTY", nullptr,
       "the nodelist C:\\NET\\EMPTY (on this host @NET/EMPTY) lists no node", ""},
      {"C:\\NET\\FULL",
       [](p::Operation op) {
         return op == p::Operation::Open ? p::FaultAnswer{EACCES, 0} : p::FaultAnswer{};
       },
       "cannot read the nodelist C:\\NET\\FULL (on this host @NET/FULL): #", "Permission denied"},
      // A read that fails after the first bytes: what was read goes too.
      {"C:\\NET\\FULL",
       [](p::Operation op) {
         // The lambda captures nothing, so the count is static. Odd reads are let through with 24
         // bytes, which is the whole Zone line of 21 and three bytes of the next; even ones fail.
         // The zone has thus been read by then, and the list must still come back empty.
         static int reads = 0;
         if (op != p::Operation::Read) return p::FaultAnswer{};
         return ++reads % 2 == 0 ? p::FaultAnswer{EIO, 0} : p::FaultAnswer{0, 24};
       },
       "cannot read the nodelist C:\\NET\\FULL (on this host @NET/FULL): #", "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Configured);
    p::SetFaultHook(c.Fault);
    const auto [list, errors] = Configured(c.Configured);
    p::SetFaultHook(nullptr);
    std::string note = "tvxcost: " + c.Note + kNoNames;
    if (const size_t at = note.find('@'); at != std::string::npos) {
      const size_t end = note.find(')', at);
      note.replace(at, end - at, Host(note.substr(at + 1, end - at - 1)));
    }
    if (const size_t at = note.find('#'); at != std::string::npos) {
      note.replace(at, 1, Words(c.PosixWords));
    }
    EXPECT_EQ(errors, note);
    EXPECT_EQ(list.Count, 0u);
    EXPECT_EQ(Shown(list, "2:2/1"), "-");
  }
  // Lines, but no entry among them.
  Write("NET/NODELIST", Crlf({"Zone,2,Z,L,S,P", "Boss,2:2/1,B,L,S,P,9600"}));
  // Zone,2,Z,L,S,P has six fields, one too few, and Boss is no keyword. The skipped lines and the
  // want of entries are told in one note, not two.
  EXPECT_EQ(Configured("C:\\NET\\NODELIST").second,
            OnNodelist() + " lists no node: 2 malformed lines skipped (the first is line 1)" +
                kNoNames);
  // No NODELIST line: nothing read, nothing said.
  const auto [none, silence] = Configured("");
  EXPECT_EQ(silence, "");
  EXPECT_EQ(none.Figures.Name, "");
}

TEST_F(NodelistTest, ANodelistNamedByTheUserThatCannotBeReadStopsTheRun) {
  // Boss,1 shows that a malformed line does not stop the run even in a file the user named: it
  // gets a note, and the entry for 2:2/1 is kept.
  Write("NET/OWN.LST", Crlf({"Zone,2,Z,L,S,P,9600", ",1,Own,L,S,P,9600", "Boss,1"}));
  p::SetExitHook(ThrowEnd);
  testing::internal::CaptureStderr();
  const Nodelist own = tvx::ReadNamedNodelist("C:\\NET\\OWN.LST");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tvxcost: the nodelist C:\\NET\\OWN.LST (on this host " + Host("NET/OWN.LST") +
                "): 1 malformed line skipped (line 3)\n");
  EXPECT_EQ(Shown(own, "2:2/1"), "node|Own|L|S|");

  // A directory is searched for its newest nodelist when it is configured; named by the user it is
  // a failure like a missing file, with exit code 2.
  for (const char* name : {"C:\\NET\\NONE.LST", "C:\\NET"}) {
    SCOPED_TRACE(name);
    // Stays -1 if the call returns, so the check of the code fails in that case too.
    int code = -1;
    testing::internal::CaptureStderr();
    try {
      tvx::ReadNamedNodelist(name);
    } catch (const Ended& e) {
      code = e.Code;
    }
    // Fetched after the catch, so the capture is closed whether or not the call threw; the next
    // turn opens a new one.
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    const std::string shown = std::string(name) == "C:\\NET" ? Host("NET") : Host("NET/NONE.LST");
    EXPECT_EQ(errors, "tvxcost: cannot read the nodelist " + std::string(name) + " (on this host " +
                          shown + "): " +
                          Words(std::string(name) == "C:\\NET" ? "Is a directory"
                                                               : "No such file or directory") +
                          "\n");
  }
}

// Every allocation of the nodelist refused in turn: a note and no names,
// never the stop for memory.
TEST_F(NodelistTest, MemoryRefusedAtAnyPointGivesANoteAndNoNames) {
  std::string text = "Zone,2,Z,L,S,P,9600\r\n";
  for (int node = 1; node <= 300; ++node) text += "," + std::to_string(node) + ",N,L,S,P,9600\r\n";
  Write("NET/NODELIST", text);
  static int allowed;
  static int seen;
  p::SetExitHook(ThrowEnd);
  p::SetFaultHook([](p::Operation op) {
    // Lets the first requests pass, as many as allowed says, and refuses each one after them, not
    // just a single one: with allowed at 2, the third and later ones fail.
    if (op != p::Operation::Spare || ++seen <= allowed) return p::FaultAnswer{};
    return p::FaultAnswer{ENOMEM, 0};
  });
  int refusals = 0;
  for (allowed = 0;; ++allowed) {
    seen = 0;
    const auto [list, errors] = Configured("C:\\NET\\NODELIST");
    // No request went beyond the allowance, so this reading had all its memory: it must be
    // complete and silent, and the loop ends. A reading that makes five requests is refused with 0
    // to 4 allowed and passes with 5.
    if (seen <= allowed) {
      EXPECT_EQ(errors, "");
      EXPECT_EQ(Shown(list, "2:2/300"), "node|N|L|S|");
      break;
    }
    ++refusals;
    // The stop for memory would throw Ended through the exit hook, which is not caught here and
    // would fail the test.
    EXPECT_EQ(errors, OnNodelist() + " does not fit in the memory left" + kNoNames);
    EXPECT_EQ(list.Count, 0u);
    EXPECT_EQ(Shown(list, "2:2/1"), "-");
  }
  // The texts, the entries, two windows, and the entries grown.
  EXPECT_GE(refusals, 5);
}

}  // namespace
