/*
 * Drives an ordered binary tree through insertions, batches, planned appends and deletions, and
 * holds it against simpler models that take the same steps. Small subclasses give the tested trees
 * their order, by comparison or by integer key, while index-based reference trees do plain
 * descent. The tests then compare return values, shapes turned into maps, in-order visits and the
 * drop in the platform's free memory. The trees hold pointers to items the tests own, so item
 * vectors have their full size before the first insertion. Key listings go through one global
 * vector that is cleared before each walk.
 */
#include "support/tree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/memory.h"

namespace {

using tvx::OrderedTree;
using tvx::OrderedTreeNode;

struct Item {
  long Key;
  int Id;
};

// Orders Items by Key; optionally checks that b is an item of the tree and,
// while an insertion runs, that a is the item being placed.
class ItemTree : public OrderedTree {
 public:
  ItemTree() = default;
  explicit ItemTree(OrderedByKey keyed) : OrderedTree(keyed) {}
  // The searched or new item comes in as a and the item of a node as b. With present null both
  // checks are off. During a deletion placing is null, because a is then a search key of the
  // caller and not an item being placed.
  int16_t Compare(void* a, void* b) override {
    ++compares;
    if (present != nullptr) {
      EXPECT_TRUE(present->count(b) == 1) << "b is no item of the tree";
      if (placing != nullptr) {
        EXPECT_EQ(a, placing);
      }
    }
    long ka = static_cast<Item*>(a)->Key;
    long kb = static_cast<Item*>(b)->Key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
  }
  // Counts calls of Compare. It serves as the cost measure in the runs with many items and as
  // proof that a keyed tree makes no comparisons.
  long compares = 0;
  // Holds the addresses of placed items, not their keys, and is owned by the test. An item must
  // enter it after its insertion and leave it after its deletion, or the check in Compare fails on
  // a valid tree.
  const std::unordered_set<void*>* present = nullptr;
  // Set just around an Insert and reset to null afterwards; left set, it would make the
  // comparisons of the next deletion fail.
  void* placing = nullptr;
};

// The same order given as the items' keys, which the tree compares itself.
class KeyedItemTree : public ItemTree {
 public:
  KeyedItemTree() : ItemTree(OrderedByKey{}) {}
  // Narrows the key to 32 bits, so keys used with this tree must fit in int32_t for the order to
  // agree with Compare.
  int32_t KeyOf(void* item) override {
    ++keysAsked;
    return static_cast<int32_t>(static_cast<Item*>(item)->Key);
  }
  long keysAsked = 0;
};

// Visit appends and does not clear, so whoever starts a walk must empty this first or get the
// items of the previous walk as well.
std::vector<Item*> visited;
void Visit(void* item) { visited.push_back(static_cast<Item*>(item)); }

std::vector<long> VisitedKeys(OrderedTree& tree) {
  visited.clear();
  tree.ForEach(Visit);
  std::vector<long> keys;
  for (Item* item : visited) keys.push_back(item->Key);
  return keys;
}

// A child whose key is -1 looks the same as no child here, but it still has an entry of its own in
// the Shape. ReferenceTree uses the same convention, so the two maps can be compared directly.
long KeyOf(const OrderedTreeNode* node) {
  return node == nullptr ? -1 : static_cast<Item*>(node->Item)->Key;
}

// key -> (Left key, Right key), -1 for none; walked with an explicit stack.
using Shape = std::map<long, std::pair<long, long>>;
// Being a map, the result does not depend on the order of the walk as long as keys are distinct.
// The stack lives on the heap, so a chain as long as the tree is no problem.
Shape ShapeOf(const OrderedTreeNode* root) {
  Shape shape;
  std::vector<const OrderedTreeNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    const OrderedTreeNode* n = stack.back();
    stack.pop_back();
    shape[KeyOf(n)] = {KeyOf(n->Left), KeyOf(n->Right)};
    if (n->Left != nullptr) stack.push_back(n->Left);
    if (n->Right != nullptr) stack.push_back(n->Right);
  }
  return shape;
}

// The naive tree: plain descent for every insertion, and deletion by
// re-placing both subtrees from the root.
class ReferenceTree {
 public:
  // New stores the node before Place has looked for a duplicate. A refused key thus leaves an
  // unlinked entry in nodes_, which ShapeOf does not see because it follows links from root_.
  bool Insert(long key) { return Place(New(key)); }
  // The link points at the slot that leads to the current node, be it root_ or a Left or Right, so
  // cutting the node off is a single write with no special case for the root.
  bool Delete(long key) {
    int* link = &root_;
    while (*link >= 0) {
      // This reference stays valid through both Place calls below, as they change links but do not
      // grow nodes_.
      Node& n = nodes_[static_cast<size_t>(*link)];
      if (key == n.Key) {
        *link = -1;
        // The order matters. The left subtree goes first and lands in the link just emptied; the
        // right one, with greater keys throughout, then descends to the right end of the left one.
        // With 50 over 30 and 70, and 30 over 20 and 40, deleting 50 makes 30 the root and hangs
        // 70 to the right of 40.
        if (n.Left >= 0) Place(n.Left);
        if (n.Right >= 0) Place(n.Right);
        return true;
      }
      link = key < n.Key ? &n.Left : &n.Right;
    }
    return false;
  }
  Shape ShapeOf() const {
    Shape shape;
    std::vector<int> stack;
    if (root_ >= 0) stack.push_back(root_);
    while (!stack.empty()) {
      const Node& n = nodes_[static_cast<size_t>(stack.back())];
      stack.pop_back();
      shape[n.Key] = {KeyAt(n.Left), KeyAt(n.Right)};
      if (n.Left >= 0) stack.push_back(n.Left);
      if (n.Right >= 0) stack.push_back(n.Right);
    }
    return shape;
  }
  long RootKey() const { return KeyAt(root_); }

 private:
  // Children are indices into nodes_, which stay correct when the vector reallocates, where
  // pointers would not; -1 means no child.
  struct Node {
    long Key;
    int Left = -1;
    int Right = -1;
  };
  int New(long key) {
    nodes_.push_back(Node{key});
    return static_cast<int>(nodes_.size() - 1);
  }
  long KeyAt(int i) const { return i < 0 ? -1 : nodes_[static_cast<size_t>(i)].Key; }
  // Links a stored node at the empty slot its key leads to. The node keeps its own children, so
  // one call moves a whole subtree. An equal key on the way returns false and changes nothing.
  bool Place(int node) {
    int* link = &root_;
    const long key = nodes_[static_cast<size_t>(node)].Key;
    while (*link >= 0) {
      Node& n = nodes_[static_cast<size_t>(*link)];
      if (key == n.Key) return false;
      link = key < n.Key ? &n.Left : &n.Right;
    }
    *link = node;
    return true;
  }
  std::vector<Node> nodes_;
  int root_ = -1;
};

// Runs fn on a thread with a small stack, as the program's walks must not
// need one that grows with the number of items.
void RunOnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KiB is 262144 bytes, less than one byte per item for a chain of two million, so recursion
  // with a frame per level could not finish.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // fn travels as the void pointer argument instead.
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  // The thread uses fn and whatever fn captured by reference from the caller, so this function
  // must not return before the thread has ended.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(OrderedTree, EmptyTree) {
  // Measured outside the inner block, so that the comparison at the end also covers what the
  // tree's destructor gives back.
  const int32_t freeBefore = tvx::platform::LargestFreeBlock();
  {
    ItemTree tree;
    Item key{5, 0};
    EXPECT_EQ(tree.Root(), nullptr);
    EXPECT_TRUE(VisitedKeys(tree).empty());
    EXPECT_FALSE(tree.Delete(&key));
    // With no root there is nothing to compare with, so the failed deletion must not have called
    // Compare.
    EXPECT_EQ(tree.compares, 0);
  }
  EXPECT_EQ(tvx::platform::LargestFreeBlock(), freeBefore);
}

TEST(OrderedTree, DeleteOfALeafBelowALeftlessTop) {
  // 50 becomes the top, 70 its right child and 60 the left child of 70.
  std::vector<Item> items{{50, 0}, {70, 0}, {60, 0}};
  ItemTree tree;
  for (Item& item : items) EXPECT_TRUE(tree.Insert(&item));
  // A separate object with another Id: the item to delete is found by its order, not by its
  // address.
  Item key{60, 9};
  EXPECT_TRUE(tree.Delete(&key));
  EXPECT_EQ(VisitedKeys(tree), (std::vector<long>{50, 70}));
  EXPECT_EQ(ShapeOf(tree.Root()), (Shape{{50, {-1, 70}}, {70, {-1, -1}}}));
  EXPECT_FALSE(tree.Delete(&key));
}

TEST(OrderedTree, DeleteOfTheTopReplacesBothSubtreesFromTheTop) {
  std::vector<Item> items{{50, 0}, {30, 0}, {70, 0}, {20, 0}, {40, 0}};
  const int32_t freeBefore = tvx::platform::LargestFreeBlock();
  {
    ItemTree tree;
    for (Item& item : items) EXPECT_TRUE(tree.Insert(&item));
    // The search for 45 goes left at 50, right at 30 and right at 40, where it ends at an empty
    // link. The tree must come out unchanged.
    Item absent{45, 0};
    EXPECT_FALSE(tree.Delete(&absent));
    EXPECT_EQ(VisitedKeys(tree), (std::vector<long>{20, 30, 40, 50, 70}));

    Item top{50, 0};
    EXPECT_TRUE(tree.Delete(&top));
    EXPECT_EQ(KeyOf(tree.Root()), 30);
    // With 50 cut out, 30 is placed from the top and becomes the root; 70 then goes right of 30
    // and right of 40.
    EXPECT_EQ(ShapeOf(tree.Root()),
              (Shape{{30, {20, 40}}, {20, {-1, -1}}, {40, {-1, 70}}, {70, {-1, -1}}}));
    EXPECT_EQ(VisitedKeys(tree), (std::vector<long>{20, 30, 40, 70}));
    // Inserting after a deletion still finds the right place.
    Item again{50, 1};
    EXPECT_TRUE(tree.Insert(&again));
    // 50 goes right of 30, right of 40 and then left of 70.
    EXPECT_EQ(ShapeOf(tree.Root())[70], (std::pair<long, long>{50, -1}));
  }
  EXPECT_EQ(tvx::platform::LargestFreeBlock(), freeBefore);
}

TEST(OrderedTree, EqualItemIsNotPlacedAndTheFirstStays) {
  std::vector<Item> items{{10, 1}, {20, 2}, {10, 3}, {20, 4}, {5, 5}, {5, 6}};
  const int32_t freeBefore = tvx::platform::LargestFreeBlock();
  ItemTree tree;
  std::vector<bool> placed;
  for (Item& item : items) placed.push_back(tree.Insert(&item));
  // The first 10, 20 and 5 are placed; the second of each is refused, whatever its Id.
  EXPECT_EQ(placed, (std::vector<bool>{true, true, false, false, true, false}));
  // Three nodes exist at this point. A later refused insertion must leave this value as it is.
  const int32_t freeWithThree = tvx::platform::LargestFreeBlock();
  visited.clear();
  tree.ForEach(Visit);
  std::vector<int> ids;
  for (Item* item : visited) ids.push_back(item->Id);
  // In key order 5, 10, 20 these are the Ids of the first item of each key; 6, 3 or 4 would show
  // that a later one took its place.
  EXPECT_EQ(ids, (std::vector<int>{5, 1, 2}));
  // A rejected item leaves no node behind.
  Item late{20, 7};
  EXPECT_FALSE(tree.Insert(&late));
  EXPECT_EQ(tvx::platform::LargestFreeBlock(), freeWithThree);
  // Shows that nodes do lower the measure, without which the equality above would prove nothing.
  EXPECT_LT(freeWithThree, freeBefore);
}

// Random, sorted, reversed and interleaved sequences with duplicates and
// deletions: the shape must be exactly that of the naive tree.
// Both with the order of Compare and with the order of the keys.
TEST(OrderedTree, ShapeIsThatOfPlainDescent) {
  enum Kind { kRandom, kSorted, kReversed, kInterleaved, kKinds };
  for (int kind = kRandom; kind < kKinds; ++kind) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      // Seeds 1 to 6 order by Compare, seeds 7 to 12 by integer key.
      const bool keyed = seed > 6;
      SCOPED_TRACE(testing::Message() << "kind " << kind << " seed " << seed);
      // The seed is fixed by kind and seed number, so a failing combination named in the trace can
      // be run again with the same sequence.
      std::mt19937 random(seed * 7919u + static_cast<unsigned>(kind));
      const int n = 1500;
      std::vector<long> keys;
      for (int i = 0; i < n; ++i) {
        switch (kind) {
          // 1500 draws from 1000 values make at least 500 duplicates certain.
          case kRandom: keys.push_back(static_cast<long>(random() % 1000)); break;
          // Rises with small dips and repeats: i = 10 gives 8, 9 or 10.
          case kSorted: keys.push_back(i - static_cast<long>(random() % 3)); break;
          case kReversed: keys.push_back(n - i + static_cast<long>(random() % 3)); break;
          default: {  // runs of a sorted sequence, their values interleaving
            const int runs = 1 + static_cast<int>(seed);
            const int run = i % runs;
            // The first terms add up to i, and odd runs are shifted down by 7. With seed 2 there
            // are 3 runs: i = 3 is in run 0 and gives 3, while i = 10 is in run 1 and gives 9 + 1
            // - 7 = 3, a duplicate across runs.
            keys.push_back(static_cast<long>(i / runs) * runs + run - (run % 2) * 7);
          }
        }
      }
      if (kind == kInterleaved) {  // the runs one after another
        // Reorders the keys so that with 3 runs the indices go 0, 3, 6 and so on, then 1, 4, 7,
        // then 2, 5, 8. Each later run starts again low, among keys already placed.
        std::vector<long> byRun;
        const int runs = 1 + static_cast<int>(seed);
        for (int r = 0; r < runs; ++r)
          for (int i = r; i < n; i += runs) byRun.push_back(keys[static_cast<size_t>(i)]);
        keys = byRun;
      }

      std::vector<Item> items(keys.size());
      std::unordered_set<void*> present;
      // Maps each key in the tree to its item. A deletion names just a key, but present needs the
      // address; the sorted keys also give the expected visiting order.
      std::map<long, void*> byKey;
      std::unique_ptr<ItemTree> made =
          keyed ? std::make_unique<KeyedItemTree>() : std::make_unique<ItemTree>();
      ItemTree& tree = *made;
      tree.present = &present;
      ReferenceTree reference;
      for (size_t i = 0; i < keys.size(); ++i) {
        items[i] = Item{keys[i], static_cast<int>(i)};
        if (random() % 8 == 0) {
          // Picks a key from the sequence so far, item i included though it is not placed yet, and
          // adds 0 or 1. Some deletions therefore find nothing, and both trees must agree on that
          // too.
          Item key{keys[random() % (i + 1)] + static_cast<long>(random() % 2), -1};
          const bool removed = tree.Delete(&key);
          ASSERT_EQ(removed, reference.Delete(key.Key));
          if (removed) {
            // Must come before the erase from byKey, which holds the address needed here.
            present.erase(byKey[key.Key]);
            byKey.erase(key.Key);
          }
        }
        tree.placing = &items[i];
        const bool placed = tree.Insert(&items[i]);
        tree.placing = nullptr;
        ASSERT_EQ(placed, reference.Insert(keys[i]));
        // Registered after the call, since an item is compared with those already in the tree and
        // not with itself.
        if (placed) {
          present.insert(&items[i]);
          byKey[keys[i]] = &items[i];
        }
        // A shape comparison walks both trees in full, so it is made at every 97th step; the
        // return values are compared at every step.
        if (i % 97 == 0) {
          ASSERT_EQ(ShapeOf(tree.Root()), reference.ShapeOf()) << "after " << i;
        }
      }
      EXPECT_EQ(KeyOf(tree.Root()), reference.RootKey());
      EXPECT_EQ(ShapeOf(tree.Root()), reference.ShapeOf());
      std::vector<long> expected;
      for (const auto& entry : byKey) expected.push_back(entry.first);
      EXPECT_EQ(VisitedKeys(tree), expected);
      // A tree ordered by keys asks for the key of each item once, not for
      // comparisons.
      if (keyed) {
        EXPECT_EQ(tree.compares, 0);
        // The cast is valid because keyed is true exactly when a KeyedItemTree was made. Together
        // with the zero comparisons this shows that the order came from KeyOf.
        EXPECT_GT(static_cast<KeyedItemTree&>(tree).keysAsked, 0);
      }
    }
  }
}

// Placing items in batches gives what placing them one by one gives: the
// same answers, shape, order and counted memory, also after deletions and
// at the end; ties with the greatest item and items below it included.
TEST(OrderedTree, InsertManyIsInsertOneByOne) {
  enum Kind { kSortedWithTies, kDips, kInterleaved, kLongRun, kKinds };
  for (int kind = kSortedWithTies; kind < kKinds; ++kind) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      // Seeds 1 to 3 order by key, seed 4 by Compare.
      const bool keyed = seed != 4;
      SCOPED_TRACE(testing::Message() << "kind " << kind << " seed " << seed);
      std::mt19937 random(seed * 104729u + static_cast<unsigned>(kind));
      const int n = kind == kLongRun ? 9000 : 3000;
      std::vector<long> keys;
      for (int i = 0; i < n; ++i) {
        switch (kind) {
          // Three neighbouring indices share i / 3, and adding 0 or 1 mixes them with the next
          // group: i = 5 gives 1 or 2, i = 6 gives 2 or 3.
          case kSortedWithTies: keys.push_back(i / 3 + static_cast<long>(random() % 2)); break;
          case kDips:
            // About one key in 50 falls somewhere in 0 to i, mostly below the greatest so far; the
            // others rise by 2.
            keys.push_back(random() % 50 == 0 ? static_cast<long>(random() % (i + 1)) : i * 2);
            break;
          // Five rising sequences taken in turn: i = 1 gives 700 + 0 - 300 = 400, and i = 6 gives
          // 700 + 1 = 701.
          case kInterleaved: keys.push_back((i % 5) * 700 + i / 5 - (i % 2) * 300); break;
          default: keys.push_back(i);
        }
      }
      std::vector<Item> one(keys.size());
      std::vector<Item> many(keys.size());
      // Each tree gets its own copy of the items, so that neither works on objects the other one
      // points to.
      for (size_t i = 0; i < keys.size(); ++i) one[i] = many[i] = Item{keys[i], static_cast<int>(i)};
      std::unique_ptr<ItemTree> oneTree =
          keyed ? std::make_unique<KeyedItemTree>() : std::make_unique<ItemTree>();
      std::unique_ptr<ItemTree> manyTree =
          keyed ? std::make_unique<KeyedItemTree>() : std::make_unique<ItemTree>();
      const int32_t freeBefore = tvx::platform::LargestFreeBlock();
      int32_t usedOne = 0;
      int32_t usedMany = 0;
      size_t at = 0;
      while (at < keys.size()) {
        // Batches have at most 2599 items, and the last is cut to what is left.
        const size_t count = std::min(keys.size() - at, static_cast<size_t>(random() % 2600));
        int32_t free = tvx::platform::LargestFreeBlock();
        std::vector<bool> expected;
        for (size_t i = at; i < at + count; ++i) expected.push_back(oneTree->Insert(&one[i]));
        // Both trees draw on the same free memory, so the use of each is summed from the drops
        // around its own calls.
        usedOne += free - tvx::platform::LargestFreeBlock();
        std::vector<void*> items;
        // Passed on even seeds, null on odd ones. Seed 4 thus hands keys to a tree that is ordered
        // by Compare.
        std::vector<int32_t> itemKeys;
        for (size_t i = at; i < at + count; ++i) {
          items.push_back(&many[i]);
          itemKeys.push_back(static_cast<int32_t>(many[i].Key));
        }
        // The extra element keeps the array from having length zero when the batch is empty.
        std::unique_ptr<bool[]> placed(new bool[count + 1]);
        free = tvx::platform::LargestFreeBlock();
        // The keys given or asked of the items.
        manyTree->InsertMany(items.data(), count, placed.get(),
                             seed % 2 == 0 ? itemKeys.data() : nullptr);
        usedMany += free - tvx::platform::LargestFreeBlock();
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(placed[i], expected[i]) << "item " << at + i;
        // Both sums run from the start of the sequence, so a difference in an earlier batch would
        // still show here.
        ASSERT_EQ(usedMany, usedOne);
        ASSERT_EQ(ShapeOf(manyTree->Root()), ShapeOf(oneTree->Root()));
        at += count;
        if (random() % 3 == 0) {
          Item key{keys[random() % at], -1};
          free = tvx::platform::LargestFreeBlock();
          const bool removed = oneTree->Delete(&key);
          usedOne += free - tvx::platform::LargestFreeBlock();
          free = tvx::platform::LargestFreeBlock();
          ASSERT_EQ(manyTree->Delete(&key), removed);
          usedMany += free - tvx::platform::LargestFreeBlock();
          ASSERT_EQ(usedMany, usedOne);
        }
      }
      EXPECT_EQ(VisitedKeys(*manyTree), VisitedKeys(*oneTree));
      // Both trees must be gone before the measurement, as freeBefore was taken while they had no
      // nodes.
      oneTree.reset();
      manyTree.reset();
      EXPECT_EQ(tvx::platform::LargestFreeBlock(), freeBefore);
    }
  }
}

// Items placed in plans (counted and linked on one thread, written on
// several) give the tree, its memory and its later insertions exactly what
// Insert one by one gives; so do plans after single insertions.
TEST(OrderedTree, PlannedAppendsAreInsertOneByOne) {
  for (const bool ties : {false, true}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << "ties " << ties << " seed " << seed);
      std::mt19937 random(seed * 15485863u + (ties ? 1u : 0u));
      std::vector<Item> one(30000);
      std::vector<Item> planned(one.size());
      class TiedTree : public ItemTree {
       public:
        // Passing true selects the order in which items of equal key may be placed; KeyedItemTree
        // leaves it at its default.
        TiedTree() : ItemTree(OrderedByKey{true}) {}
        int32_t KeyOf(void* item) override {
          return static_cast<int32_t>(static_cast<Item*>(item)->Key);
        }
      };
      std::unique_ptr<ItemTree> plannedTree =
          ties ? std::unique_ptr<ItemTree>(new TiedTree) : std::make_unique<KeyedItemTree>();
      std::unique_ptr<ItemTree> oneTree =
          ties ? std::unique_ptr<ItemTree>(new TiedTree) : std::make_unique<KeyedItemTree>();
      ItemTree& reference = *oneTree;
      const int32_t freeBefore = tvx::platform::LargestFreeBlock();
      int32_t usedOne = 0, usedPlanned = 0;
      // Starts below zero, so the first key is 0, 1 or 2.
      long greatest = -1;
      size_t at = 0;
      while (at < one.size()) {
        const size_t count = std::min(one.size() - at, static_cast<size_t>(1 + random() % 7000));
        // The first batch is forced to rise; later ones do so about two times in three, so that
        // plans also follow single insertions.
        const bool rising = random() % 3 != 0 || at == 0;
        for (size_t i = at; i < at + count; ++i) {
          // A rising key is 1 to 3 above the greatest so far: after 10 come 11, 12 or 13. This
          // keeps the batch strictly increasing and above the tree, as appending at the right end
          // needs. Otherwise the key lies in 0 to greatest + 1 and goes through Insert.
          const long key = rising ? greatest + 1 + static_cast<long>(random() % 3)
                                  : static_cast<long>(random() % (greatest + 2));
          one[i] = planned[i] = Item{key, static_cast<int>(i)};
          if (key > greatest) greatest = key;
        }
        int32_t free = tvx::platform::LargestFreeBlock();
        for (size_t i = at; i < at + count; ++i) reference.Insert(&one[i]);
        usedOne += free - tvx::platform::LargestFreeBlock();
        free = tvx::platform::LargestFreeBlock();
        if (rising) {
          // Plans of any size up to the most, several before one link, their
          // nodes written on threads of their own in any order.
          std::vector<uint8_t> levels(count);
          std::vector<OrderedTree::AppendPlan> plans;
          // Holds the offset of each plan within the batch, from which a writer thread finds its
          // items.
          std::vector<size_t> starts;
          for (size_t k = 0; k < count;) {
            // Sizes run from 1 to kMostPlanned, cut to what is left, so the loop advances each
            // time.
            const size_t n = std::min(count - k, 1 + random() % OrderedTree::kMostPlanned);
            starts.push_back(k);
            // Each plan writes to its own slice of levels, but is given the last item of the whole
            // batch. As the keys rise, that item is the greatest.
            plans.push_back(plannedTree->PlanAppends(n, levels.data() + k, &planned[at + count - 1],
                                                     static_cast<int32_t>(planned[at + count - 1].Key)));
            k += n;
          }
          int32_t key = 0;
          // The tree must report the new greatest key once the appends are planned, before their
          // nodes are written or linked.
          ASSERT_TRUE(plannedTree->GreatestKey(key));
          EXPECT_EQ(key, planned[at + count - 1].Key);
          std::vector<std::thread> writers;
          // Started from the last plan to the first, so that correct results cannot rest on the
          // writers running in plan order.
          for (size_t p = plans.size(); p-- > 0;) {
            // p is captured by value because the loop goes on changing it. The rest is captured by
            // reference, which holds since the threads are joined while those locals still exist.
            writers.emplace_back([&, p] {
              OrderedTree::FillAppends(plans[p], [&](size_t k) {
                // With at = 1000, starts[p] = 64 and k = 3 this is item 1067; plans cover disjoint
                // ranges, so no two threads write the same node.
                Item* item = &planned[at + starts[p] + k];
                return std::pair<void*, int32_t>{item, static_cast<int32_t>(item->Key)};
              });
            });
          }
          // Linking must wait for the writers, as it makes the nodes part of the tree that is
          // walked next.
          for (std::thread& w : writers) w.join();
          plannedTree->LinkAppends(plans.data(), plans.size());
        } else {
          for (size_t i = at; i < at + count; ++i) plannedTree->Insert(&planned[i]);
        }
        // The span since the last measurement covers planning, writing and linking, so memory
        // taken in any of these steps is counted.
        usedPlanned += free - tvx::platform::LargestFreeBlock();
        ASSERT_EQ(usedPlanned, usedOne);
        ASSERT_EQ(ShapeOf(plannedTree->Root()), ShapeOf(reference.Root()));
        int32_t a = 0, b = 0;
        ASSERT_TRUE(plannedTree->GreatestKey(a));
        ASSERT_TRUE(reference.GreatestKey(b));
        EXPECT_EQ(a, b);
        at += count;
      }
      EXPECT_EQ(VisitedKeys(*plannedTree), VisitedKeys(reference));
      // Deletions and insertions after the plans find what one by one finds.
      for (int i = 0; i < 200; ++i) {
        Item key{static_cast<long>(random() % (greatest + 1)), -1};
        ASSERT_EQ(plannedTree->Delete(&key), reference.Delete(&key));
      }
      std::vector<Item> more(500);
      for (size_t i = 0; i < more.size(); ++i) {
        // Reaches up to 49 above the greatest key placed, so insertions at the right end after
        // plans are covered as well as those in the middle.
        more[i] = Item{static_cast<long>(random() % (greatest + 50)), -2};
      }
      std::vector<Item> moreCopy = more;
      for (size_t i = 0; i < more.size(); ++i) {
        ASSERT_EQ(plannedTree->Insert(&more[i]), reference.Insert(&moreCopy[i]));
      }
      EXPECT_EQ(ShapeOf(plannedTree->Root()), ShapeOf(reference.Root()));
      EXPECT_EQ(VisitedKeys(*plannedTree), VisitedKeys(reference));
      // The trees still point at the items in more and moreCopy, which live until the end of this
      // block; the nodes must be released before the last measurement.
      plannedTree.reset();
      oneTree.reset();
      EXPECT_EQ(tvx::platform::LargestFreeBlock(), freeBefore);
    }
  }
}

// Many items: each run is cheap in comparisons (a chain walk would need
// about n*n/2) and no walk needs a stack that grows with the tree.
void InsertWalkAndRelease(const std::vector<long>& keys, double maxComparesPerItem) {
  std::vector<Item> items(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) items[i] = Item{keys[i], 0};
  const int32_t freeBefore = tvx::platform::LargestFreeBlock();
  RunOnSmallStack([&] {
    // Created and deleted inside the small-stack thread, so the release of a long chain is held to
    // the same stack limit as the walk.
    auto* tree = new ItemTree;
    for (Item& item : items) ASSERT_TRUE(tree->Insert(&item));
    // The limit is on the total: 1.5 per item for two million items allows 3000000 comparisons,
    // where walking the chain each time would take about 2000000000000.
    EXPECT_LE(static_cast<double>(tree->compares), maxComparesPerItem * static_cast<double>(keys.size()));
    std::vector<long> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(VisitedKeys(*tree) == sorted);
    // The deepest search ends at the last item; the first is the top.
    Item last{sorted.back(), 0};
    Item first{sorted.front(), 0};
    EXPECT_TRUE(tree->Delete(&last));
    EXPECT_TRUE(tree->Delete(&first));
    delete tree;
  });
  EXPECT_EQ(tvx::platform::LargestFreeBlock(), freeBefore);
}

TEST(OrderedTree, TwoMillionInTimeOrder) {
  std::vector<long> keys(2000000);
  // Runs from -1000000 to 4999997 in steps of 3. With no duplicates and rising keys, each item
  // becomes the right child of the one before, the deepest tree possible.
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<long>(i) * 3 - 1000000;
  InsertWalkAndRelease(keys, 1.5);
}

TEST(OrderedTree, EightInterleavingRuns) {
  const long runs = 8;
  const long perRun = 250000;
  // The term (r * 5) % 8 gives the offsets 0, 5, 2, 7, 4, 1, 6, 3, each once as 5 and 8 share no
  // factor. The runs therefore cover 0 to 1999999 without duplicates, and each later one goes
  // between keys already placed.
  std::vector<long> keys;
  for (long r = 0; r < runs; ++r)
    for (long i = 0; i < perRun; ++i) keys.push_back(i * runs + (r * 5) % runs);
  InsertWalkAndRelease(keys, 12);
}

}  // namespace

// Items of one key with a field: with ties, those of a key keep the order
// they were placed in, and one that repeats another of its key (the same
// field) is refused; one by one or in batches, the same answers, order,
// shape (that of plain descent where a tie goes right) and counted memory.
struct TieItem {
  long Key;
  int Field;
  // The index in the input, which tells apart items whose Key and Field are the same.
  int Id;
};

class TieTree : public OrderedTree {
 public:
  TieTree() : OrderedTree(OrderedByKey{true}) {}
  // Not symmetric: for equal keys with different fields the result is 1 whichever item comes
  // first. This sends the new item a to the right of b, behind those placed earlier; 0 is kept for
  // a repeat.
  int16_t Compare(void* a, void* b) override {
    const auto* x = static_cast<TieItem*>(a);
    const auto* y = static_cast<TieItem*>(b);
    if (x->Key != y->Key) return x->Key < y->Key ? -1 : 1;
    return Repeats(a, b) ? 0 : 1;
  }
  int32_t KeyOf(void* item) override { return static_cast<int32_t>(static_cast<TieItem*>(item)->Key); }
  // Looks at Field alone, so the answer means something only for two items already known to have
  // the same Key.
  bool Repeats(void* a, void* b) override {
    return static_cast<TieItem*>(a)->Field == static_cast<TieItem*>(b)->Field;
  }
};

// Plain descent, a tie going right unless it repeats: id -> (Left id,
// Right id), and the ids in order.
class TieReference {
 public:
  // Looking for repeats along the descent is enough. Items of one key take the same turn at every
  // node, ties going right, so they all lie on one path. After (10, 1) and (10, 2), another (10,
  // 2) passes the first and is refused at the second.
  bool Insert(const TieItem& item) {
    int parent = -1;
    bool leftOf = false;
    for (int n = root_; n >= 0;) {
      const TieItem& at = items_[static_cast<size_t>(n)];
      if (at.Key == item.Key && at.Field == item.Field) return false;
      parent = n;
      leftOf = item.Key < at.Key;
      n = leftOf ? left_[static_cast<size_t>(n)] : right_[static_cast<size_t>(n)];
    }
    // The three vectors grow together, as one index stands for the item and both its links.
    items_.push_back(item);
    left_.push_back(-1);
    right_.push_back(-1);
    const int made = static_cast<int>(items_.size() - 1);
    if (parent < 0) {
      root_ = made;
    } else {
      (leftOf ? left_ : right_)[static_cast<size_t>(parent)] = made;
    }
    return true;
  }
  // Needs no walk, since refused items are not stored and every stored one is linked.
  std::map<int, std::pair<int, int>> Shape() const {
    std::map<int, std::pair<int, int>> shape;
    for (size_t i = 0; i < items_.size(); ++i) {
      shape[items_[i].Id] = {IdAt(left_[i]), IdAt(right_[i])};
    }
    return shape;
  }
  std::vector<int> InOrder() const {
    std::vector<int> ids;
    std::vector<int> stack;
    // Goes left while stacking nodes, then takes the top one, lists it and turns to its right
    // subtree. The loop ends when there is neither a node nor a stacked ancestor left.
    for (int n = root_; n >= 0 || !stack.empty();) {
      if (n >= 0) {
        stack.push_back(n);
        n = left_[static_cast<size_t>(n)];
        continue;
      }
      n = stack.back();
      stack.pop_back();
      ids.push_back(items_[static_cast<size_t>(n)].Id);
      n = right_[static_cast<size_t>(n)];
    }
    return ids;
  }

 private:
  int IdAt(int i) const { return i < 0 ? -1 : items_[static_cast<size_t>(i)].Id; }
  std::vector<TieItem> items_;
  std::vector<int> left_, right_;
  int root_ = -1;
};

// Uses Id and not Key as the map's key, because with ties several nodes have the same Key and
// would overwrite one another.
std::map<int, std::pair<int, int>> TieShape(const OrderedTreeNode* root) {
  std::map<int, std::pair<int, int>> shape;
  const auto id = [](const OrderedTreeNode* n) { return n == nullptr ? -1 : static_cast<TieItem*>(n->Item)->Id; };
  std::vector<const OrderedTreeNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    const OrderedTreeNode* n = stack.back();
    stack.pop_back();
    shape[id(n)] = {id(n->Left), id(n->Right)};
    if (n->Left != nullptr) stack.push_back(n->Left);
    if (n->Right != nullptr) stack.push_back(n->Right);
  }
  return shape;
}

TEST(OrderedTree, TiesKeepTheirOrderAndRepeatsAreRefused) {
  enum Kind { kRandom, kSortedWithRuns, kLogReadTwice, kKinds };
  for (int kind = kRandom; kind < kKinds; ++kind) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " seed " << seed);
      std::mt19937 random(seed * 7877u + static_cast<unsigned>(kind));
      const int n = 4000;
      std::vector<TieItem> items;
      for (int i = 0; i < n; ++i) {
        const int field = static_cast<int>(random() % 4);
        switch (kind) {
          // 300 keys with 4 fields make 1200 different items, so 4000 draws must contain repeats.
          case kRandom: items.push_back({static_cast<long>(random() % 300), field, i}); break;
          // Five items share a key but there are 4 field values, so each group has at least one
          // repeat.
          case kSortedWithRuns: items.push_back({i / 5, field, i}); break;
          default:  // the same calls twice over, as a log read twice
            // i = 5 gives key 2 and field 1, and so does i = 2005, so the second half is refused
            // throughout.
            items.push_back({(i % (n / 2)) / 2, (i % (n / 2)) % 2, i});
        }
      }
      std::vector<TieItem> copy = items;
      TieTree one;
      TieTree many;
      TieReference reference;
      int32_t usedOne = 0, usedMany = 0;
      for (size_t at = 0; at < items.size();) {
        const size_t count = std::min(items.size() - at, static_cast<size_t>(1 + random() % 3000));
        std::vector<bool> expected;
        int32_t free = tvx::platform::LargestFreeBlock();
        for (size_t i = at; i < at + count; ++i) {
          expected.push_back(one.Insert(&items[i]));
          ASSERT_EQ(expected.back(), reference.Insert(items[i])) << "item " << i;
        }
        usedOne += free - tvx::platform::LargestFreeBlock();
        std::vector<void*> batch;
        for (size_t i = at; i < at + count; ++i) batch.push_back(&copy[i]);
        std::unique_ptr<bool[]> placed(new bool[count]);
        free = tvx::platform::LargestFreeBlock();
        many.InsertMany(batch.data(), count, placed.get());
        usedMany += free - tvx::platform::LargestFreeBlock();
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(placed[i], expected[i]) << "item " << at + i;
        ASSERT_EQ(usedMany, usedOne);
        at += count;
      }
      const auto shape = reference.Shape();
      EXPECT_EQ(TieShape(one.Root()), shape);
      EXPECT_EQ(TieShape(many.Root()), shape);
      std::vector<int> inOrder;
      one.ForEach([&](void* item) { inOrder.push_back(static_cast<TieItem*>(item)->Id); });
      EXPECT_EQ(inOrder, reference.InOrder());
      inOrder.clear();
      many.ForEach([&](void* item) { inOrder.push_back(static_cast<TieItem*>(item)->Id); });
      EXPECT_EQ(inOrder, reference.InOrder());
      if (kind == kLogReadTwice) {
        // Of 4000 items the first 2000 differ from one another and are the ones that remain.
        EXPECT_EQ(inOrder.size(), static_cast<size_t>(n / 2));
      }
      // A repeat of any item placed is refused; one of a new field is not.
      for (size_t i = 0; i < items.size(); i += 37) {
        // A copy at another address. It is refused even where the original was, since an equal
        // item is then in the tree, so the tree keeps no pointer to this local.
        TieItem again = items[i];
        EXPECT_FALSE(one.Insert(&again));
      }
    }
  }
}
