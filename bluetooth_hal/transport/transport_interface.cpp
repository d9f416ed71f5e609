// Keeps the process-wide choice of transport and passes HAL states on to subscribers. GetTransport
// walks the configured priority list through UpdateTransportType, which builds the new object,
// retires the old one and then tells the observer. The registry mutex covers the current
// transport, its type, the subscribers and the observer; the last state and the factories have
// mutexes of their own. Take the registry mutex before the factory mutex, and hold the state mutex
// alone. CleanupTransport empties the slot, so the next GetTransport builds a fresh transport.
#define LOG_TAG "bluetooth_hal.transport_interface"

#include "bluetooth_hal/transport/transport_interface.h"

#include <android-base/logging.h>

#include <algorithm>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/transport/transport_uart_h4.h"

namespace bluetooth_hal::transport {
namespace {

// The main mutex is recursive because GetTransport calls UpdateTransportType with it held, and
// because the observer and the subscribers run under it and may call back into the registry on the
// same thread.
struct Registry {
  std::recursive_mutex mutex;
  std::unique_ptr<TransportInterface> current GUARDED_BY(mutex);
  TransportType current_type GUARDED_BY(mutex) = TransportType::kUnknown;
  std::vector<Subscriber*> subscribers GUARDED_BY(mutex);
  // Separate from the registry mutex so that GetHalState can answer while a fan-out holds that
  // one, even from inside a subscriber.
  std::mutex state_mutex;
  HalState last_notified_state GUARDED_BY(state_mutex) = HalState::kInit;
  std::mutex factory_mutex;
  std::map<TransportType, TransportInterface::Factory> factories GUARDED_BY(factory_mutex);
  std::function<void(TransportType)> type_observer GUARDED_BY(mutex);
};

// The object is never deleted, so threads and static destructors still running at process exit can
// use it. The static local makes its creation thread-safe.
Registry& GetRegistry() {
  static Registry* const kRegistry = new Registry();
  return *kRegistry;
}

// Both ends belong to the range: 100 and 199 pass, 99 and 200 do not.
bool IsVendorType(TransportType type) {
  const auto value = static_cast<int32_t>(type);
  return value >= static_cast<int32_t>(TransportType::kVendorStart) &&
         value <= static_cast<int32_t>(TransportType::kVendorEnd);
}

int32_t Number(TransportType type) { return static_cast<int32_t>(type); }

}  // namespace

// The returned pointer is borrowed. The registry destroys the object when another type replaces it
// or when CleanupTransport runs.
TransportInterface* TransportInterface::GetTransport() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  if (!registry.current) {
    bool created = false;
    // Only a vendor type can fail here. With the list {150, kUartH4} and no factory for 150, the
    // first call returns false and the second creates the UART transport.
    for (TransportType type : config::HalConfigLoader::GetLoader().GetTransportTypePriority()) {
      if (UpdateTransportType(type)) {
        created = true;
        break;
      }
    }
    if (!created) {
      LOG(WARNING) << __func__
                   << ": No transport from priority list initialized. Falling back to UartH4.";
      UpdateTransportType(TransportType::kUartH4);
    }
  }
  return registry.current.get();
}

TransportType TransportInterface::GetTransportType() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  return registry.current_type;
}

bool TransportInterface::UpdateTransportType(TransportType type) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  if (registry.current && registry.current_type == type) return true;

  // The replacement is built before the current transport is touched, so a failing vendor factory
  // leaves the current one in place.
  std::unique_ptr<TransportInterface> transport;
  TransportType new_type = type;
  if (type == TransportType::kUartH4) {
    transport = std::make_unique<TransportUartH4>();
  } else if (IsVendorType(type)) {
    {
      // The factory runs with this non-recursive mutex held, so it must not register another
      // factory itself.
      std::lock_guard<std::mutex> factory_lock(registry.factory_mutex);
      const auto it = registry.factories.find(type);
      if (it != registry.factories.end() && it->second) transport = it->second();
    }
    if (!transport) {
      LOG(ERROR) << __func__ << ": Vendor factory for type " << Number(type)
                 << " not found or returned null.";
    } else if (transport->GetInstanceTransportType() != type) {
      LOG(ERROR) << __func__ << ": Vendor factory for type " << Number(type)
                 << " returned mismatched transport type: "
                 << Number(transport->GetInstanceTransportType());
      // Dropping the object sends a mismatch down the same failure path as a missing factory, so
      // current_type cannot disagree with the type the vendor instance reported.
      transport.reset();
    }
    if (!transport) {
      LOG(ERROR) << __func__ << ": Failed to create or acquire new transport for type: "
                 << Number(type);
      return false;
    }
  } else {
    LOG(WARNING) << __func__ << ": Requested unhandled or kUnknown type: " << Number(type)
                 << ".  Defaulting to kUartH4.";
    transport = std::make_unique<TransportUartH4>();
    // Records the type really built: after a request for kUnknown, GetTransportType answers
    // kUartH4.
    new_type = TransportType::kUartH4;
  }

  if (registry.current) {
    registry.current->Cleanup();
    registry.current.reset();
    registry.current_type = TransportType::kUnknown;
  }
  // The object is only constructed at this point; Initialize is left to the caller, who has the
  // callback it needs.
  registry.current = std::move(transport);
  registry.current_type = new_type;
  LOG(INFO) << __func__ << ": Successfully initialized transport for priority type: "
            << Number(new_type);
  // Runs after both fields are set, so an observer that asks the registry sees the new transport.
  if (registry.type_observer) registry.type_observer(new_type);
  return true;
}

bool TransportInterface::RegisterVendorTransport(TransportType type, Factory factory) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  if (!factory) {
    LOG(ERROR) << __func__ << ": Cannot register null factory.";
    return false;
  }
  // A factory can be replaced only while its type is idle. With type 120 current, registering 120
  // fails, while 121 is stored.
  if (registry.current && registry.current_type == type) {
    LOG(WARNING) << __func__ << ": Current vendor transport is active for type " << Number(type)
                 << ", close it first.";
    return false;
  }
  if (!IsVendorType(type)) {
    LOG(ERROR) << __func__ << ": Invalid vendor transport type: " << Number(type);
    return false;
  }
  std::lock_guard<std::mutex> factory_lock(registry.factory_mutex);
  if (registry.factories.contains(type)) {
    LOG(WARNING) << __func__ << ": Vendor transport factory already registered for type: "
                 << Number(type) << ". Overwriting.";
  }
  registry.factories[type] = std::move(factory);
  return true;
}

void TransportInterface::CleanupTransport() {
  Registry& registry = GetRegistry();
  std::unique_ptr<TransportInterface> transport;
  {
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    transport = std::move(registry.current);
    registry.current_type = TransportType::kUnknown;
  }
  // Outside the registry lock: the transport joins its reader thread, which
  // may be waiting for the router's lock while that lock's holder waits for
  // the registry (a state change notifying the subscribers).
  if (transport) {
    transport->Cleanup();
    transport.reset();
  }
}

void TransportInterface::NotifyHalStateChange(HalState state) {
  Registry& registry = GetRegistry();
  {
    std::lock_guard<std::mutex> state_lock(registry.state_mutex);
    // Comparing and storing under one lock means that two threads reporting the same state cause a
    // single fan-out. The state is stored first, so a subscriber calling GetHalState gets the new
    // value. As kInit is the starting value, a first report of kInit is dropped.
    if (registry.last_notified_state == state) return;
    registry.last_notified_state = state;
  }
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  // A copy: a subscriber may unsubscribe itself from its callback.
  const std::vector<Subscriber*> subscribers = registry.subscribers;
  // The lock stays held for the whole loop, so an Unsubscribe from another thread returns only
  // once the calls are over.
  for (Subscriber* subscriber : subscribers) subscriber->NotifyHalStateChange(state);
}

HalState TransportInterface::GetHalState() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> state_lock(registry.state_mutex);
  return registry.last_notified_state;
}

void TransportInterface::SetTransportTypeObserver(std::function<void(TransportType)> observer) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  registry.type_observer = std::move(observer);
}

void TransportInterface::Subscribe(Subscriber& subscriber) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  // A second subscription adds nothing, which keeps it to one call for each state. A new
  // subscriber is not told the present state.
  if (std::find(registry.subscribers.begin(), registry.subscribers.end(), &subscriber) ==
      registry.subscribers.end()) {
    registry.subscribers.push_back(&subscriber);
  }
}

void TransportInterface::Unsubscribe(Subscriber& subscriber) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::recursive_mutex> lock(registry.mutex);
  // Removing an absent subscriber does nothing; TransportUartH4 relies on this when both its
  // Cleanup and its destructor unsubscribe.
  std::erase(registry.subscribers, &subscriber);
}

}  // namespace bluetooth_hal::transport
