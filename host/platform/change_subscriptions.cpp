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

void RemoveChangeSubscription(NotificationList* list, ChangeObserver* observer, const char* name) {
  const auto matches = [&](const ChangeSubscription& s) {
    if (s.observer != observer) return false;
    if (!s.name.has_value() || name == nullptr) return !s.name.has_value() && name == nullptr;
    return *s.name == name;
  };
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count_; ++i) {
    if (matches(list->entries_[i])) continue;
    if (kept != i) list->entries_[kept] = std::move(list->entries_[i]);
    ++kept;
  }
  for (int32_t i = kept; i < list->count_; ++i) list->entries_[i] = ChangeSubscription{};
  list->count_ = kept;
}

}  // namespace kvx
