#pragma once

#include <android-base/thread_annotations.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_hal/config/firmware_packet.h"
#include "bluetooth_hal/hal_packet/transport_type.h"

namespace bluetooth_hal::config {

namespace proto {
class FirmwareConfigForTransport;
}  // namespace proto

inline constexpr char kFirmwareConfigPath[] = "/vendor/etc/bluetooth/firmware_config.json";

// Per-transport controller bring-up from firmware_config.json: set-up command
// packets, delays, and the stream of data read from the patch files.
// Process-wide (GetLoader(), loaded from kFirmwareConfigPath on creation).
// Loading and selection run at start-up; the data-loading calls are made by
// the chip provisioner's worker and take the loader's mutex. Failures are
// logged once and reported as false or an empty result.
class FirmwareConfigLoader {
 public:
  static FirmwareConfigLoader& GetLoader();

  virtual ~FirmwareConfigLoader() = default;

  virtual bool LoadConfig() = 0;
  virtual bool LoadConfigFromFile(std::string_view path) = 0;
  virtual bool LoadConfigFromString(std::string_view content) = 0;
  virtual std::string DumpConfigToString() = 0;
  virtual bool SelectFirmwareConfiguration(transport::TransportType type) = 0;
  // Rewinds to the first patch file and opens it.
  virtual bool ResetFirmwareDataLoadingState() = 0;
  virtual std::optional<DataPacket> GetNextFirmwareData() = 0;
  virtual std::optional<std::reference_wrapper<const SetupCommandPacket>> GetSetupCommandPacket(
      SetupCommandType type) = 0;
  virtual uint32_t GetLoadMiniDrvDelayMs() = 0;
  virtual uint32_t GetLaunchRamDelayMs() = 0;
  virtual size_t GetFirmwareFileCount() = 0;
  // The active configuration's patch-file folder (a device path), or nothing.
  virtual std::optional<std::string> GetFirmwareFolderName() = 0;
};

class FirmwareConfigLoaderImpl : public FirmwareConfigLoader {
 public:
  // Returns the transport type currently in use (1000 when none is).
  using TransportTypeSource = std::function<transport::TransportType()>;

  static constexpr size_t kMaxAccumulatedBufferSize = 0x8000;
  static constexpr uint16_t kDefaultLaunchRamOpcode = 0xFC4E;
  static constexpr uint32_t kDefaultChunkSize = 200;
  // A chunk is read into memory at once; larger sizes fall back to the default.
  static constexpr uint32_t kMaxChunkSize = kMaxAccumulatedBufferSize;
  static constexpr uint32_t kDefaultLoadMiniDrvDelayMs = 50;
  static constexpr uint32_t kDefaultLaunchRamDelayMs = 250;

  // Without a source the transport registry's current type is used.
  explicit FirmwareConfigLoaderImpl(TransportTypeSource current_transport = nullptr);
  ~FirmwareConfigLoaderImpl() override;

  bool LoadConfig() override;
  bool LoadConfigFromFile(std::string_view path) override;
  bool LoadConfigFromString(std::string_view content) override;
  std::string DumpConfigToString() override;
  bool SelectFirmwareConfiguration(transport::TransportType type) override;
  bool ResetFirmwareDataLoadingState() override;
  std::optional<DataPacket> GetNextFirmwareData() override;
  std::optional<std::reference_wrapper<const SetupCommandPacket>> GetSetupCommandPacket(
      SetupCommandType type) override;
  uint32_t GetLoadMiniDrvDelayMs() override;
  uint32_t GetLaunchRamDelayMs() override;
  size_t GetFirmwareFileCount() override;
  std::optional<std::string> GetFirmwareFolderName() override;

 private:
  enum class ReadingMode : int32_t { kRecordBased = 0, kChunkBased = 1 };

  bool OpenNextFileLocked() REQUIRES(mutex_);
  void CloseFileLocked() REQUIRES(mutex_);
  std::optional<DataPacket> ReadNextPacketLocked() REQUIRES(mutex_);
  std::optional<DataPacket> ReadNextRecordLocked() REQUIRES(mutex_);
  std::optional<DataPacket> ReadNextChunkLocked() REQUIRES(mutex_);
  std::optional<DataPacket> AccumulateLocked() REQUIRES(mutex_);
  const std::string& CurrentFileName() const REQUIRES(mutex_);

  TransportTypeSource current_transport_;
  std::map<int32_t, std::unique_ptr<proto::FirmwareConfigForTransport>> configs_;
  const proto::FirmwareConfigForTransport* active_config_ = nullptr;
  std::map<SetupCommandType, SetupCommandPacket> setup_packets_;

  std::mutex mutex_;
  std::vector<std::string> file_names_ GUARDED_BY(mutex_);
  int file_index_ GUARDED_BY(mutex_) = -1;
  int fd_ GUARDED_BY(mutex_) = -1;
  std::optional<DataPacket> pending_packet_ GUARDED_BY(mutex_);
  // Chunk reading looks one byte ahead so that a file whose size is a
  // multiple of the chunk size still ends with a marked chunk.
  std::optional<uint8_t> lookahead_ GUARDED_BY(mutex_);
  ReadingMode reading_mode_ = ReadingMode::kRecordBased;
  uint16_t launch_ram_opcode_ = kDefaultLaunchRamOpcode;
  uint32_t chunk_size_ = kDefaultChunkSize;
};

}  // namespace bluetooth_hal::config
