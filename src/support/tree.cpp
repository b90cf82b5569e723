#include "support/tree.h"

#include <new>

#include "platform/memory.h"
#include "platform/stages.h"

namespace tvx {

OrderedTree::OrderedTree() = default;

OrderedTree::OrderedTree(OrderedByKey order) : keyed_(true), ties_(order.Ties) {}

int32_t OrderedTree::KeyOf(void*) { return 0; }

bool OrderedTree::Repeats(void*, void*) { return true; }

OrderedTreeNode* OrderedTree::FirstOfKey(int32_t key) {
  OrderedTreeNode* p = nullptr;
  for (int i = levels_ - 1; i >= 0; --i) {
    for (OrderedTreeNode* q = LinkAt(p, i); q != nullptr && q->Key < key; q = LinkAt(p, i)) p = q;
  }
  return LinkAt(p, 0);
}

bool OrderedTree::RepeatsAny(void* item, int32_t key) {
  for (OrderedTreeNode* q = FirstOfKey(key); q != nullptr && q->Key == key; q = q->Next()[0]) {
    if (Repeats(item, q->Item)) return true;
  }
  return false;
}

OrderedTree::~OrderedTree() {
  platform::EnterStage(platform::Stage::Exit);
  ReleaseAll();
}

OrderedTreeNode* OrderedTree::NewNode(void* item, int32_t key, int level) {
  void* block = platform::Allocate(NodeSize(level));
  auto* node =
      new (block) OrderedTreeNode{item, nullptr, nullptr, static_cast<uint8_t>(level), key};
  singleNodes_ = true;
  return node;
}

void OrderedTree::FreeNode(OrderedTreeNode* node) {
  const size_t bytes = NodeSize(node->Level & ~kInBlock);
  if ((node->Level & kInBlock) != 0) {
    platform::ReleaseRun(bytes);
    blockBytes_ -= static_cast<uint32_t>(bytes);
    return;
  }
  platform::Release(node, bytes);
}

bool OrderedTree::PlaceNode(OrderedTreeNode* node, OrderedTreeNode** link) {
  while (*link != nullptr) {
    int16_t k = Order(node->Item, node->Key, *link);
    if (k == 0) return false;
    link = k < 0 ? &(*link)->Left : &(*link)->Right;
  }
  *link = node;
  return true;
}

int OrderedTree::RandomLevel() {
  // xorshift32, seeded per tree, so the same input builds the same blocks.
  auto next = [this] {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
  };
  int level = 1;
  while (level < kMaxLevel && (next() & 3u) == 0) ++level;
  return level;
}

namespace {

// Nodes made one after another lie one after another in memory, and the
// items of a run in order pass them in that order. When many runs interleave
// the hardware no longer follows them all, so the memory a few nodes ahead
// of each one visited is asked for early.
constexpr size_t kPrefetchAhead = 320;
void Prefetch(const OrderedTreeNode* node) {
  // An address, never used to reach an object: a prefetch cannot fault.
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(node) + kPrefetchAhead));
}

}  // namespace

bool OrderedTree::SearchPath(void* item, int32_t key, OrderedTreeNode** path, bool fromFinger,
                             int& top) {
  // With ties the upper levels stop before the nodes of item's key, and the
  // lowest passes them one by one, each asked whether item repeats it.
  const auto above = [&](const OrderedTreeNode* q) -> int16_t {
    return ties_ && q->Key == key ? -1 : Order(item, key, q);
  };
  top = levels_ - 1;
  OrderedTreeNode* p = nullptr;
  if (fromFinger) {
    // Climb from the last insertion while the next node one level up still
    // sorts before item; the levels above keep the finger's nodes.
    top = 0;
    while (top + 1 < levels_) {
      OrderedTreeNode* q = LinkAt(finger_[top + 1], top + 1);
      if (q == nullptr) break;
      Prefetch(q);
      int16_t k = above(q);
      if (k == 0) return false;
      if (k < 0) break;
      ++top;
    }
    p = finger_[top];
  }
  for (int i = top; i >= 0; --i) {
    for (;;) {
      OrderedTreeNode* q = LinkAt(p, i);
      if (q == nullptr) break;
      Prefetch(q);
      int16_t k = i > 0 ? above(q) : Order(item, key, q);
      if (k == 0) return false;
      if (k < 0) break;
      p = q;
    }
    path[i] = p;
  }
  return true;
}

void OrderedTree::LinkAppended(OrderedTreeNode* node, int level) {
  for (int i = 0; i < level; ++i) {
    node->Next()[i] = nullptr;
    LinkAt(last_[i], i) = node;
    last_[i] = node;
  }
  if (level > levels_) levels_ = static_cast<uint8_t>(level);
}

bool OrderedTree::Append(void* item, int32_t key, OrderedTreeNode* greatest) {
  const int level = RandomLevel();
  OrderedTreeNode* node = NewNode(item, key, level);
  LinkAppended(node, level);
  // Descent passes every node to the right and ends below the greatest,
  // which has no right subtree.
  greatest->Right = node;
  lastItem_ = item;
  lastKey_ = key;
  fingerValid_ = true;
  fingerIsLast_ = true;
  return true;
}

void OrderedTree::AppendBlock(void* const* items, const int32_t* keys, size_t count) {
  if (count == 0) return;
  // The levels drawn in the order Insert one by one draws them, so the
  // nodes and their count are the same.
  uint8_t levels[kBlockItems];
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    levels[i] = static_cast<uint8_t>(RandomLevel());
    bytes += NodeSize(levels[i]);
  }
  auto* at = static_cast<char*>(platform::AllocateRun(bytes));
  blockBytes_ += static_cast<uint32_t>(bytes);
  OrderedTreeNode* greatest = last_[0];
  for (size_t i = 0; i < count; ++i) {
    const int level = levels[i];
    auto* node = new (at) OrderedTreeNode{items[i], nullptr, nullptr,
                                          static_cast<uint8_t>(level | kInBlock), keys[i]};
    at += NodeSize(level);
    LinkAppended(node, level);
    if (greatest == nullptr) {
      root_ = node;
    } else {
      greatest->Right = node;
    }
    greatest = node;
  }
  lastItem_ = items[count - 1];
  lastKey_ = keys[count - 1];
  fingerValid_ = true;
  fingerIsLast_ = true;
}

OrderedTree::AppendPlan OrderedTree::PlanAppends(size_t count, uint8_t* levels, void* lastItem,
                                                 int32_t lastKey) {
  if (count == 0) return AppendPlan{};
  // Where the plan's first and last node of each level lie in its block.
  constexpr size_t kNone = ~size_t{0};
  size_t first[kMaxLevel];
  size_t last[kMaxLevel];
  for (size_t& f : first) f = kNone;
  int top = 0;
  size_t bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    const int level = RandomLevel();
    levels[k] = static_cast<uint8_t>(level);
    for (int i = 0; i < level; ++i) {
      if (first[i] == kNone) first[i] = bytes;
      last[i] = bytes;
    }
    if (level > top) top = level;
    bytes += NodeSize(level);
  }
  char* const nodes = static_cast<char*>(platform::AllocateRun(bytes));
  blockBytes_ += static_cast<uint32_t>(bytes);
  const auto at = [nodes](size_t offset) { return reinterpret_cast<OrderedTreeNode*>(nodes + offset); };
  AppendPlan plan{nodes, levels, count, {}, 0};
  if (last_[0] == nullptr) {
    root_ = at(0);
  } else {
    plan.Joins[plan.JoinCount++] = Join{last_[0], at(0), -1};
  }
  for (int i = 0; i < top; ++i) {
    plan.Joins[plan.JoinCount++] = Join{last_[i], at(first[i]), i};
    last_[i] = at(last[i]);
  }
  planned_ = true;
  if (top > levels_) levels_ = static_cast<uint8_t>(top);
  lastItem_ = lastItem;
  lastKey_ = lastKey;
  fingerValid_ = true;
  fingerIsLast_ = true;
  return plan;
}

void OrderedTree::LinkAppends(const AppendPlan* plans, size_t count, bool more) {
  for (size_t p = 0; p < count; ++p) {
    for (size_t j = 0; j < plans[p].JoinCount; ++j) {
      const Join& join = plans[p].Joins[j];
      if (join.Level < 0) {
        join.From->Right = join.To;
      } else {
        LinkAt(join.From, join.Level) = join.To;
      }
    }
  }
  planned_ = more;
}

void OrderedTree::InsertMany(void* const* items, size_t count, bool* placed,
                             const int32_t* given) {
  if (!keyed_) {
    for (size_t i = 0; i < count; ++i) {
      const bool in = Insert(items[i]);
      if (placed != nullptr) placed[i] = in;
    }
    return;
  }
  // Items after all others wait in a block until one comes that does not:
  // one of the last key is refused when it repeats an item of that key (or
  // any, without ties), else inserted the usual way once the block is
  // placed.
  void* block[kBlockItems];
  int32_t keys[kBlockItems];
  size_t waiting = 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t key = given != nullptr ? given[i] : KeyOf(items[i]);
    bool in;
    const bool any = waiting > 0 || last_[0] != nullptr;
    const int32_t greatest = waiting > 0 ? keys[waiting - 1] : any ? last_[0]->Key : 0;
    bool after = !any || key > greatest;
    if (any && key == greatest && ties_) {
      // The items of the key: at the block's end, and in the tree when
      // they begin the block.
      size_t j = waiting;
      while (j > 0 && keys[j - 1] == key && !Repeats(items[i], block[j - 1])) --j;
      const bool repeated = (j > 0 && keys[j - 1] == key) ||
                            (j == 0 && last_[0] != nullptr && last_[0]->Key == key &&
                             RepeatsAny(items[i], key));
      after = !repeated;
    }
    if (after) {
      if (waiting == kBlockItems) {
        AppendBlock(block, keys, waiting);
        waiting = 0;
      }
      block[waiting] = items[i];
      keys[waiting++] = key;
      in = true;
    } else if (key == greatest) {
      in = false;
    } else {
      AppendBlock(block, keys, waiting);
      waiting = 0;
      in = Insert(items[i]);
    }
    if (placed != nullptr) placed[i] = in;
  }
  AppendBlock(block, keys, waiting);
}

bool OrderedTree::Insert(void* item) {
  const int32_t key = KeyFor(item);
  // Items mostly come in order: after the greatest is the usual place.
  if (OrderedTreeNode* greatest = last_[0]) {
    if (ties_ && key == greatest->Key) {
      if (RepeatsAny(item, key)) return false;
      return Append(item, key, greatest);
    }
    const int16_t k = Order(item, key, greatest);
    if (k == 0) return false;
    if (k > 0) return Append(item, key, greatest);
  }
  const bool within = last_[0] != nullptr;
  if (fingerIsLast_) {
    for (int i = 0; i < levels_; ++i) finger_[i] = last_[i];
    fingerIsLast_ = false;
  }
  bool fromFinger = false;
  if (fingerValid_) {
    int16_t k = keyed_ ? KeyOrder(key, lastKey_) : Compare(item, lastItem_);
    // With ties, an item of the last key is sought from the start of its
    // key's nodes, which lie before the finger.
    if (k == 0 && !ties_) return false;
    fromFinger = k > 0;
  }
  OrderedTreeNode* path[kMaxLevel];
  int top = 0;
  if (!SearchPath(item, key, path, fromFinger, top)) return false;

  if (ties_) {
    // The upper levels stopped before the nodes of the key: the new one
    // goes after them on every level.
    for (int i = 1; i < levels_; ++i) {
      OrderedTreeNode*& before = i <= top ? path[i] : finger_[i];
      for (OrderedTreeNode* q = LinkAt(before, i); q != nullptr && q->Key == key;
           q = LinkAt(before, i)) {
        before = q;
      }
    }
  }
  int level = RandomLevel();
  OrderedTreeNode* node = NewNode(item, key, level);
  for (int i = 0; i < level; ++i) {
    OrderedTreeNode* before = i <= top ? path[i] : i < levels_ ? finger_[i] : nullptr;
    OrderedTreeNode*& link = LinkAt(before, i);
    node->Next()[i] = link;
    link = node;
    if (node->Next()[i] == nullptr) last_[i] = node;
  }

  // Plain descent would end at the in-order predecessor's Right or the
  // successor's Left; in a search tree exactly one of the two is free.
  OrderedTreeNode* pred = top >= 0 ? path[0] : nullptr;
  OrderedTreeNode* succ = node->Next()[0];
  if (root_ == nullptr) {
    root_ = node;
  } else if (pred != nullptr && pred->Right == nullptr) {
    pred->Right = node;
  } else {
    succ->Left = node;
  }

  for (int i = 0; i <= top; ++i) finger_[i] = path[i];
  for (int i = 0; i < level; ++i) finger_[i] = node;
  if (level > levels_) levels_ = static_cast<uint8_t>(level);
  lastItem_ = item;
  lastKey_ = key;
  fingerValid_ = true;
  if (within) placedWithin_ = true;
  return true;
}

void OrderedTree::ForEach(const Action& action) {
  for (OrderedTreeNode* p = head_[0]; p != nullptr; p = p->Next()[0]) action(p->Item);
}

bool OrderedTree::Delete(void* key) {
  const int32_t keyValue = KeyFor(key);
  OrderedTreeNode** link = &root_;
  while (*link != nullptr) {
    OrderedTreeNode* n = *link;
    int16_t k = Order(key, keyValue, n);
    if (k < 0) {
      link = &n->Left;
    } else if (k > 0) {
      link = &n->Right;
    } else {
      OrderedTreeNode* left = n->Left;
      OrderedTreeNode* right = n->Right;
      *link = nullptr;

      OrderedTreeNode* p = nullptr;
      for (int i = levels_ - 1; i >= 0; --i) {
        OrderedTreeNode* q = LinkAt(p, i);
        while (q != nullptr && q != n && Order(key, keyValue, q) > 0) {
          p = q;
          q = LinkAt(p, i);
        }
        if (q == n) {
          LinkAt(p, i) = n->Next()[i];
          if (last_[i] == n) last_[i] = p;
        }
      }
      while (levels_ > 0 && head_[levels_ - 1] == nullptr) --levels_;
      fingerValid_ = false;
      fingerIsLast_ = false;
      placedWithin_ = true;
      FreeNode(n);

      // Both subtrees go back from the top: L takes the freed place, R then
      // hangs below the rightmost node of L.
      if (left != nullptr) PlaceNode(left, &root_);
      if (right != nullptr) PlaceNode(right, &root_);
      return true;
    }
  }
  return false;
}

void OrderedTree::ReleaseAll() {
  // The nodes in blocks are given back in one count; only those of their
  // own are looked for.
  for (OrderedTreeNode* p = singleNodes_ ? head_[0] : nullptr; p != nullptr;) {
    OrderedTreeNode* next = p->Next()[0];
    if ((p->Level & kInBlock) == 0) FreeNode(p);
    p = next;
  }
  platform::ReleaseRun(blockBytes_);
  blockBytes_ = 0;
  planned_ = false;
  singleNodes_ = false;
  placedWithin_ = false;
  root_ = nullptr;
  for (auto& h : head_) h = nullptr;
  for (auto& l : last_) l = nullptr;
  levels_ = 0;
  fingerIsLast_ = false;
  fingerValid_ = false;
  lastItem_ = nullptr;
}

}  // namespace tvx
