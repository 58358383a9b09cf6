/*
 * Checks the process-wide list of print targets: which builtins a fresh list holds, where an added
 * profile is inserted, and that copies stay whole while another thread swaps the list. Lists are
 * built locally with reload() and add(), then published through print_targets().replace(), while
 * readers work on copy(). The shared list outlives a single test, so the test that changes it puts
 * a fresh one back at the end.
 */
#include "korvesta/user/PrintTargets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "korvesta/base/Hash.h"

namespace korvesta {
namespace {

platform::film::ProfileInfo stored(const std::string& id) {
  platform::film::ProfileInfo info;
  info.id = id;
  info.caption = "Print " + id;
  info.local_path = "/LUTs/print/" + id + ".mlut";
  return info;
}

std::vector<std::string> ids_of(const PrintTargetList& list) {
  std::vector<std::string> ids;
  for (const PrintTarget& target : list.targets()) {
    ids.push_back(target.id);
  }
  return ids;
}

TEST(PrintTargets, fresh_list_holds_the_three_builtins_with_their_flags) {
  const PrintTargetList list = print_targets().copy();
  ASSERT_EQ(ids_of(list), (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
  struct Flags {
    const char* caption;
    bool compensate_paper, normalize, cineon;
  };
  const Flags flags[] = {{"Linear", false, true, false},
                         {"Cineon Film Log", true, false, true},
                         {"Kodak Endura Glossy Paper", false, false, false}};
  // Indexing up to 2 is in range because the ASSERT_EQ on the ids above ends the test unless
  // exactly three entries are there.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(list[i].id);
    EXPECT_EQ(list[i].caption, flags[i].caption);
    EXPECT_TRUE(list[i].no_lut);
    EXPECT_TRUE(list[i].lut_file.empty());
    EXPECT_EQ(list[i].compensate_paper, flags[i].compensate_paper);
    EXPECT_EQ(list[i].normalize, flags[i].normalize);
    EXPECT_EQ(list[i].cineon_print_space, flags[i].cineon);
    EXPECT_FALSE(list[i].has_target_white);
    EXPECT_EQ(list[i].id_hash, fnv1a64(list[i].id));
  }
}

TEST(PrintTargets, stored_profiles_stand_before_the_last_builtin_and_an_empty_list_appends) {
  PrintTargetList list;
  list.reload();
  list.add(stored("a"));
  list.add(stored("b"));
  EXPECT_EQ(ids_of(list),
            (std::vector<std::string>{"linear", "cineon:film-log", "a", "b", "kodak:endura-glossy:paper"}));
  const PrintTarget& a = list[2];
  EXPECT_EQ(a.lut_file, "/LUTs/print/a.mlut");
  EXPECT_TRUE(a.in_container);
  EXPECT_FALSE(a.no_lut);
  EXPECT_TRUE(a.compensate_paper);
  EXPECT_FALSE(a.normalize);
  EXPECT_TRUE(a.has_target_white);

  // Without reload() there is no builtin to stand before, so the first add has to append. The
  // second goes before the last entry, which is now "a", and the result is b, a.
  PrintTargetList empty;
  empty.add(stored("a"));
  empty.add(stored("b"));
  EXPECT_EQ(ids_of(empty), (std::vector<std::string>{"b", "a"}));
}

TEST(PrintTargets, copies_taken_while_another_thread_rebuilds_are_whole_lists) {
  const std::vector<std::string> builtins = {"linear", "cineon:film-log", "kodak:endura-glossy:paper"};
  const std::vector<std::string> rebuilt = {"linear", "cineon:film-log", "a", "b", "kodak:endura-glossy:paper"};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::vector<std::string> ids = ids_of(print_targets().copy());
        // A copy must equal one of the two lists that get published. Anything else, such as four
        // entries, mixes two states.
        if (ids != builtins && ids != rebuilt) {
          ++torn;
        }
      }
    });
  }
  // Even rounds publish five entries and odd rounds three, so the length changes in both
  // directions while the readers copy.
  for (int round = 0; round < 300; ++round) {
    PrintTargetList list;
    list.reload();
    if (round % 2 == 0) {
      list.add(stored("a"));
      list.add(stored("b"));
    }
    print_targets().replace(std::move(list));
  }
  stop = true;
  for (auto& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(torn.load(), 0);
  PrintTargetList fresh;
  fresh.reload();
  print_targets().replace(fresh);
}

}  // namespace
}  // namespace korvesta
