// Subscriptions to changes of a named item of an instance: a list of
// {observer, name, instance id} that grows from room for 16 entries by
// doubling. The program's list holds the documents' subscriptions to their
// title, which nothing delivers: OnTitleChanged runs only when called
// directly. A document's own list holds the subscriptions of its views and
// frame, to which it delivers its changes (NotifyChange).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kvx {

// What a subscriber offers: told that the title of an instance changed, or
// another item it subscribed to.
class ChangeObserver {
 public:
  virtual ~ChangeObserver() = default;
  // The name of the changed item, the instance and a detail word.
  virtual void OnTitleChanged(const char* name, int32_t instance, uint32_t detail) = 0;
  // A change that NotifyChange delivered; the arguments as above.
  virtual void OnItemChanged(const char* name, int32_t instance, uint32_t detail) {
    (void)name, (void)instance, (void)detail;
  }
};

struct ChangeSubscription {
  ChangeObserver* observer = nullptr;
  std::optional<std::string> name;  // none: a subscription without name
  int32_t instance = -1;
};

class NotificationList {
 public:
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  const ChangeSubscription& entry(int32_t index) const { return entries_[index]; }

 private:
  friend void AddChangeSubscription(NotificationList* list, ChangeObserver* observer,
                                    const char* name, int32_t instance);
  friend void RemoveChangeSubscription(NotificationList* list, ChangeObserver* observer,
                                       const char* name);
  std::unique_ptr<ChangeSubscription[]> entries_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

// Appends a subscription (the name is copied; null: none), first growing a
// full list to 16 entries, or to twice its room.
void AddChangeSubscription(NotificationList* list, ChangeObserver* observer, const char* name,
                           int32_t instance);
// Removes every subscription of the observer whose name equals the given
// one byte for byte (two absent names are equal, an absent and a present
// one never); the others keep their order.
void RemoveChangeSubscription(NotificationList* list, ChangeObserver* observer, const char* name);
// Tells every observer subscribed to the name (compared as by removal) for
// the instance, or for every instance (-1), through OnItemChanged, in the
// order of the list.
void NotifyChange(const NotificationList& list, const char* name, int32_t instance,
                  uint32_t detail);

}  // namespace kvx
