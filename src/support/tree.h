// The ordered tree: an unbalanced binary search tree of untyped items in the
// order a derived type gives them, one item per key or, with ties, several.
//
// The Left/Right shape is exactly that of plain descent from the root. Beside
// it every node carries a few forward links of an in-order skip list, so that
// an insertion finds its parent (the in-order neighbour with the free link)
// without walking a long chain, and the walks are loops, never recursion.
// An item that sorts after all others goes straight below the greatest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>

namespace tvx {

struct OrderedTreeNode {
  void* Item;
  OrderedTreeNode* Left;
  OrderedTreeNode* Right;
  // In-order index: Level forward links follow the node in memory (the
  // top bit of Level marks a node made in a block with others).
  uint8_t Level;
  // The item's key in a tree ordered by keys (it fills the node's padding).
  int32_t Key;
  OrderedTreeNode** Next() { return reinterpret_cast<OrderedTreeNode**>(this + 1); }
};

class OrderedTree {
 public:
  using Action = std::function<void(void* item)>;

  OrderedTree();  // Init: empty, allocates nothing
  // The same for a derived tree whose order is exactly that of a signed
  // 32-bit key of each item (KeyOf): the tree keeps the keys in its nodes
  // and compares them itself, without a call and without a look at the
  // items. With Ties, several items may share a key: one is placed after
  // those of its key already in the tree, unless it Repeats one of them.
  struct OrderedByKey {
    bool Ties = false;
  };
  explicit OrderedTree(OrderedByKey order);
  virtual ~OrderedTree();  // Done: releases every node, never an item

  OrderedTree(const OrderedTree&) = delete;
  OrderedTree& operator=(const OrderedTree&) = delete;

  // Removes the node whose item equals key; true when one was removed.
  virtual bool Delete(void* key);
  // Calls action for every item in ascending order.
  virtual void ForEach(const Action& action);
  // Places item; false when an equal item is present (nothing is placed).
  virtual bool Insert(void* item);
  // -1 when a sorts before b, +1 after, 0 equal. a is the item being placed
  // or sought, b an item in the tree.
  virtual int16_t Compare(void* a, void* b) = 0;
  // The key of an item; asked only of a tree ordered by keys.
  virtual int32_t KeyOf(void* item);
  // Whether a, being placed, repeats b, an item of the same key in the
  // tree; asked only of a tree ordered by keys with ties.
  virtual bool Repeats(void* a, void* b);

  // Places items[0..count) one after another as Insert does, and sets
  // placed[i] (when given) to what Insert would give. Where the items come
  // in order, the nodes of those that go after all others are made in
  // blocks of many, counted alike. A tree ordered by keys may be given the
  // items' keys (KeyOf of each), so that it need not read the items.
  void InsertMany(void* const* items, size_t count, bool* placed,
                  const int32_t* keys = nullptr);

  // Items whose keys rise strictly, the first above every key in the tree
  // (a tree ordered by keys), placed in three steps so that the nodes may be
  // written on other threads. PlanAppends, in the order of the insertions,
  // draws the levels of at most kMostPlanned nodes as Insert would for each,
  // allocates them in one block counted alike and makes them the tree's end,
  // touching none of them; FillAppends, on any thread, writes the nodes of
  // one plan; LinkAppends, once every plan is filled, joins them to each
  // other and to the tree. Between the first PlanAppends and LinkAppends the
  // tree is used for nothing else.
  static constexpr size_t kMostPlanned = 2048;
  static constexpr int kMostLevels = 16;
  // The links from nodes before a plan to its nodes, made by LinkAppends; a
  // null From is the head, a Level of -1 the Right link.
  struct Join {
    OrderedTreeNode* From;
    OrderedTreeNode* To;
    int Level;
  };
  struct AppendPlan {
    char* Nodes = nullptr;
    const uint8_t* Levels = nullptr;  // kept by the caller until filled
    size_t Count = 0;
    // One a level and the Right link: kept in the plan, so that the tree's
    // own size (which the run counts) stays.
    Join Joins[kMostLevels + 1];
    size_t JoinCount = 0;
  };
  // levels receives the count levels drawn; lastItem and lastKey are those
  // of the last item planned before the next insertion.
  AppendPlan PlanAppends(size_t count, uint8_t* levels, void* lastItem, int32_t lastKey);
  // Writes the plan's nodes: item(k) gives the k-th item and its key, for k
  // from 0 up, once each.
  template <class ItemAt>
  static void FillAppends(const AppendPlan& plan, ItemAt item);
  // The plans made since the last LinkAppends, all of them, in their order;
  // or, with more, the first of them, the later ones still to be filled.
  void LinkAppends(const AppendPlan* plans, size_t count, bool more = false);
  // The greatest key of a tree ordered by keys, also while plans wait for
  // LinkAppends; false when the tree is empty.
  bool GreatestKey(int32_t& key) const {
    if (planned_) {
      key = lastKey_;
      return true;
    }
    if (last_[0] == nullptr) return false;
    key = last_[0]->Key;
    return true;
  }

  // Whether any item was placed before the greatest one of its time: until
  // then every item went after all others, and the ones walked so far keep
  // their places.
  bool PlacedWithin() const { return placedWithin_; }

  OrderedTreeNode* Root() const { return root_; }
  // A walk in ascending order that may stop and go on, on any thread while
  // nothing changes the tree: it begins at First(); WalkFrom calls visit for
  // the items from node on, at most most of them, and gives the node to go
  // on from (nullptr at the end).
  OrderedTreeNode* First() const { return head_[0]; }
  OrderedTreeNode* Last() const { return last_[0]; }
  template <class Visit>
  static OrderedTreeNode* WalkFrom(OrderedTreeNode* node, size_t most, Visit visit);

  // The most that one Insert allocates.
  static constexpr size_t MaxNodeBytes() { return NodeSize(kMaxLevel); }

 private:
  // A quarter of the nodes on each level reaches the next: 16 levels serve
  // 4^16 nodes, far more than a 2 GB budget holds.
  static constexpr int kMaxLevel = kMostLevels;

  // Bytes of the block of a node with the given number of forward links.
  static constexpr uint8_t kInBlock = 0x80;
  // Items appended with one block of nodes at most.
  static constexpr size_t kBlockItems = 2048;
  static constexpr size_t NodeSize(int level) {
    return sizeof(OrderedTreeNode) + static_cast<size_t>(level) * sizeof(OrderedTreeNode*);
  }

  // The order of item (whose key is key) against the item of node: with
  // ties, after an item of its key unless it repeats it.
  static int16_t KeyOrder(int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
  int16_t Order(void* item, int32_t key, const OrderedTreeNode* node) {
    if (!keyed_) return Compare(item, node->Item);
    if (key != node->Key || !ties_) return KeyOrder(key, node->Key);
    return Repeats(item, node->Item) ? 0 : 1;
  }
  // With ties: the first node of key, nodes of one key following each other
  // on the lowest level; and whether item repeats any of them.
  OrderedTreeNode* FirstOfKey(int32_t key);
  bool RepeatsAny(void* item, int32_t key);
  int32_t KeyFor(void* item) { return keyed_ ? KeyOf(item) : 0; }

  OrderedTreeNode* NewNode(void* item, int32_t key, int level);
  void FreeNode(OrderedTreeNode* node);
  bool PlaceNode(OrderedTreeNode* node, OrderedTreeNode** link);
  int RandomLevel();
  void ReleaseAll();

  // Skip-list links of p at a level; a null p stands for the head.
  OrderedTreeNode*& LinkAt(OrderedTreeNode* p, int level) {
    return p ? p->Next()[level] : head_[level];
  }
  // Fills path[0..top] with the last node before item on each level (on the
  // levels above top the finger holds it); false when an equal item is
  // present.
  bool SearchPath(void* item, int32_t key, OrderedTreeNode** path, bool fromFinger, int& top);

  // Places an item that sorts after every item in the tree.
  bool Append(void* item, int32_t key, OrderedTreeNode* greatest);
  void LinkAppended(OrderedTreeNode* node, int level);
  // Appends items whose keys rise, each after all in the tree, with their
  // nodes in one counted block.
  void AppendBlock(void* const* items, const int32_t* keys, size_t count);

  OrderedTreeNode* root_ = nullptr;
  // Skip-list head links, the last node on each level, and the search path
  // of the last insertion (finger). After an append the finger is the last
  // nodes, and it is taken from there only when it is needed.
  OrderedTreeNode* head_[kMaxLevel] = {};
  OrderedTreeNode* last_[kMaxLevel] = {};
  OrderedTreeNode* finger_[kMaxLevel] = {};
  // Packed so that the tree takes no more memory than before the blocks.
  bool fingerValid_ : 1 = false;
  bool fingerIsLast_ : 1 = false;
  bool keyed_ : 1 = false;
  bool ties_ : 1 = false;
  // Whether nodes of their own were made: the disposal walks the nodes only
  // then; those in blocks are given back in one count.
  bool singleNodes_ : 1 = false;
  // Whether plans wait for LinkAppends.
  bool planned_ : 1 = false;
  // Whether an item was ever placed before the greatest.
  bool placedWithin_ : 1 = false;
  uint8_t levels_ = 0;
  int32_t lastKey_ = 0;
  void* lastItem_ = nullptr;

  uint32_t random_ = 0x9e3779b9u;
  // The counted bytes of the nodes in blocks (the budget is below 2^31).
  uint32_t blockBytes_ = 0;
};

template <class Visit>
OrderedTreeNode* OrderedTree::WalkFrom(OrderedTreeNode* node, size_t most, Visit visit) {
  for (; node != nullptr && most > 0; --most) {
    // Nodes made one after another lie one after another: the memory some
    // nodes ahead is asked for early (a prefetch cannot fault).
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(node) + 512));
    visit(node->Item);
    node = node->Next()[0];
  }
  return node;
}

template <class ItemAt>
void OrderedTree::FillAppends(const AppendPlan& plan, ItemAt item) {
  // In order: each node is the Right child of the one before and the next
  // on the levels it reaches of every node before it that waits on them.
  // The links that leave the plan are null until LinkAppends.
  OrderedTreeNode* waiting[kMaxLevel] = {};
  OrderedTreeNode* previous = nullptr;
  char* at = plan.Nodes;
  for (size_t k = 0; k < plan.Count; ++k) {
    const int level = plan.Levels[k];
    const auto [itemK, key] = item(k);
    auto* node = new (at) OrderedTreeNode{itemK, nullptr, nullptr,
                                          static_cast<uint8_t>(level | kInBlock), key};
    at += NodeSize(level);
    if (previous != nullptr) previous->Right = node;
    previous = node;
    for (int i = 0; i < level; ++i) {
      if (waiting[i] != nullptr) waiting[i]->Next()[i] = node;
      waiting[i] = node;
    }
  }
  for (int i = 0; i < kMaxLevel; ++i) {
    if (waiting[i] != nullptr) waiting[i]->Next()[i] = nullptr;
  }
}

}  // namespace tvx
