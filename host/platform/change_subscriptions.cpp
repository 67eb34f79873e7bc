/*
 * Keeps the subscriptions in one growing array, in the order they were added, and delivers a
 * change by walking it from the front. The list holds plain pointers and does not own its
 * observers, so a subscriber must remove its entries before it is destroyed.
 */
#include "host/platform/change_subscriptions.h"

#include <utility>

namespace kvx {

void AddChangeSubscription(NotificationList* list, ChangeObserver* observer, const char* name,
                           int32_t instance) {
  if (list->count_ == list->capacity_) {
    const int32_t room = list->capacity_ == 0 ? 16 : 2 * list->capacity_;
    auto grown = std::make_unique<ChangeSubscription[]>(static_cast<size_t>(room));
    for (int32_t i = 0; i < list->count_; ++i) grown[i] = std::move(list->entries_[i]);
    list->entries_ = std::move(grown);
    list->capacity_ = room;
  }
  ChangeSubscription& added = list->entries_[list->count_++];
  added.observer = observer;
  added.name = name == nullptr ? std::nullopt : std::optional<std::string>(name);
  added.instance = instance;
}

namespace {

// Two absent names are equal, an absent and a present one never.
bool SameName(const ChangeSubscription& s, const char* name) {
  // Past this line both names are present, so the comparison below can read them; an empty string
  // counts as present and differs from null.
  if (!s.name.has_value() || name == nullptr) return !s.name.has_value() && name == nullptr;
  return *s.name == name;
}

}  // namespace

void NotifyChange(const NotificationList& list, const char* name, int32_t instance,
                  uint32_t detail) {
  for (int32_t i = 0; i < list.count(); ++i) {
    const ChangeSubscription& s = list.entry(i);
    if (SameName(s, name) && (s.instance == -1 || s.instance == instance))
      s.observer->OnItemChanged(name, instance, detail);
  }
}

void RemoveChangeSubscription(NotificationList* list, ChangeObserver* observer, const char* name) {
  const auto matches = [&](const ChangeSubscription& s) {
    return s.observer == observer && SameName(s, name);
  };
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count_; ++i) {
    if (matches(list->entries_[i])) continue;
    // Until the first match kept equals i, and a string moved onto itself would have no defined
    // value.
    if (kept != i) list->entries_[kept] = std::move(list->entries_[i]);
    ++kept;
  }
  // Removing A from A, B, A leaves B in slot 0 and resets slots 1 and 2, dropping their observer
  // pointers and names.
  for (int32_t i = kept; i < list->count_; ++i) list->entries_[i] = ChangeSubscription{};
  list->count_ = kept;
}

}  // namespace kvx
