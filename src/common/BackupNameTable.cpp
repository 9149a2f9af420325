/*
 * Keeps backup names in an open-addressed hash table of 21-byte slots, with a string map beside it
 * for names that do not pack. Insert and Find both let ToSlot choose between the two, so a name is
 * looked for where it was stored. Nothing is ever removed, which is why a free slot can end a
 * search.
 */
#include "common/BackupNameTable.h"

#include <cstdint>
#include <cstring>

namespace {

// The value of each lower-case hexadecimal digit, -1 for any other byte.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
  }
};
constexpr HexDigits kHex;

// With values cut to 6 bits, a taken slot's last byte is at most 0x80 + 63 = 0xBF, so it never
// equals kFree.
constexpr unsigned char kWhereBit = 0x80;

}  // namespace

bool BackupNameTable::ToSlot(const std::string& name, int where, Slot& slot) {
  if (name.size() != 40) return false;
  for (size_t i = 0; i < 20; ++i) {
    const int high = kHex.value[static_cast<unsigned char>(name[2 * i])];
    const int low = kHex.value[static_cast<unsigned char>(name[2 * i + 1])];
    if (high < 0 || low < 0) return false;
    slot[i] = static_cast<unsigned char>(high << 4 | low);
  }
  slot[20] = where != 0 ? kWhereBit : 0;
  return true;
}

size_t BackupNameTable::Home(const Slot& slot) const {
  // The digits of a SHA-1 spread by themselves.
  uint64_t digits;
  std::memcpy(&digits, slot.data(), sizeof digits);
  // The place bit flips bit 7 of the index, so one name's two places start 128 slots apart. The
  // mask needs a power-of-two size.
  return static_cast<size_t>(digits ^ (slot[20] & kWhereBit)) & (slots_.size() - 1);
}

size_t BackupNameTable::Probe(const Slot& slot) const {
  // Ends only because a free slot exists; the table must not be empty here.
  for (size_t at = Home(slot);; at = (at + 1) & (slots_.size() - 1)) {
    const Slot& held = slots_[at];
    if (held[20] == kFree) return at;
    if ((held[20] & kWhereBit) == (slot[20] & kWhereBit) && std::memcmp(held.data(), slot.data(), 20) == 0) return at;
  }
}

void BackupNameTable::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  Slot free{};
  free[20] = kFree;
  slots_.assign(old.empty() ? 1024 : old.size() * 2, free);
  // Home depends on the table's size, so each name is placed anew.
  for (const Slot& slot : old) {
    if (slot[20] != kFree) slots_[Probe(slot)] = slot;
  }
}

bool BackupNameTable::Insert(const std::string& name, int where, int value) {
  Slot slot;
  if (!ToSlot(name, where, slot)) {
    return other_.emplace(static_cast<char>('0' + (where != 0)) + name, static_cast<unsigned char>(value & 0x3F)).second;
  }
  // 1024 slots take 512 names; the 513th doubles them. Growing comes before Probe because it moves
  // the slots.
  if (2 * (used_ + 1) > slots_.size()) Grow();
  const size_t at = Probe(slot);
  if (slots_[at][20] != kFree) return false;
  slot[20] = static_cast<unsigned char>(slot[20] | (value & 0x3F));
  slots_[at] = slot;
  ++used_;
  return true;
}

int BackupNameTable::Find(const std::string& name, int where) const {
  Slot slot;
  if (!ToSlot(name, where, slot)) {
    auto found = other_.find(static_cast<char>('0' + (where != 0)) + name);
    return found != other_.end() ? found->second : -1;
  }
  if (slots_.empty()) return -1;
  const Slot& held = slots_[Probe(slot)];
  return held[20] == kFree ? -1 : held[20] & 0x3F;
}
