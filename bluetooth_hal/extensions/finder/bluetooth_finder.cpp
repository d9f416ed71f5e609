/*
 * Each binder call is one forwarding step with no state of its own: the shared handler does the
 * locking and decides, and Result turns its bool into a binder status.
 */
#include "bluetooth_hal/extensions/finder/bluetooth_finder.h"

#include "bluetooth_hal/extensions/finder/bluetooth_finder_handler.h"

namespace bluetooth_hal::extensions::finder {
namespace {

::ndk::ScopedAStatus Result(bool ok) {
  // A refusal carries only this one code; the reason appears in the handler's log alone.
  return ok ? ::ndk::ScopedAStatus::ok() : ::ndk::ScopedAStatus::fromServiceSpecificError(-22);
}

}  // namespace

::ndk::ScopedAStatus BluetoothFinder::sendEids(const std::vector<Eid>& keys) {
  return Result(BluetoothFinderHandler::GetHandler().SendEids(keys));
}

::ndk::ScopedAStatus BluetoothFinder::setPoweredOffFinderMode(bool enable) {
  return Result(BluetoothFinderHandler::GetHandler().SetPoweredOffFinderMode(enable));
}

::ndk::ScopedAStatus BluetoothFinder::getPoweredOffFinderMode(bool* enable) {
  return Result(BluetoothFinderHandler::GetHandler().GetPoweredOffFinderMode(enable));
}

}  // namespace bluetooth_hal::extensions::finder
