// Parses a JSON description of firmware per transport, makes one transport's entry active, and
// hands out the bytes of its firmware files piece by piece. Loading fills the map of
// configurations and then selects one; selecting builds the set-up packets and the file list,
// after which repeated GetNextFirmwareData calls walk through the files in order. The open
// descriptor, file index, lookahead byte and parked packet together form the read position, and
// methods ending in Locked expect mutex_ to be held while they change it. An end marker on a
// packet closes one file, not the whole sequence: the next call goes on to the following file.
#define LOG_TAG "bluetooth_hal.fw_config"

#include "bluetooth_hal/config/firmware_config_loader.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <google/protobuf/util/json_util.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "bluetooth_hal/config/firmware_config.pb.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::config {
namespace {

using hci::HalPacket;
using transport::TransportType;

// A record in a firmware file starts with two opcode bytes and one length byte; the packet type
// byte is not stored and is added on reading.
constexpr size_t kRecordHeaderSize = 3;

util::SystemCallWrapper& Sys() { return util::SystemCallWrapper::GetWrapper(); }

// Keeps the low eight bits of each configured number, so 0x103 becomes 0x03. An empty list gives
// an empty packet.
HalPacket ToPacket(const google::protobuf::RepeatedField<uint32_t>& values) {
  HalPacket packet;
  packet.reserve(static_cast<size_t>(values.size()));
  for (uint32_t value : values) packet.push_back(static_cast<uint8_t>(value & 0xFF));
  return packet;
}

// Reads until `size` bytes came or the file ended; -1 on an error.
ssize_t ReadFully(int fd, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    // A read may deliver fewer bytes than asked, hence the loop, and one interrupted by a signal
    // is repeated rather than reported as an error.
    const ssize_t count = TEMP_FAILURE_RETRY(Sys().Read(fd, buffer + done, size - done));
    if (count < 0) return -1;
    // At the end of the file the short count is returned, so callers compare it with the size they
    // wanted: asking for 3 bytes with 2 left gives 2.
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

// Uses a stream of its own because std::hex is sticky and would otherwise change how later numbers
// are printed in the caller's stream.
std::string Hex(uint32_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

}  // namespace

// The views point at string literals, so they stay valid for the life of the process. A value
// without a case of its own gives an empty view.
std::string_view SetupCommandTypeToString(SetupCommandType type) {
  switch (type) {
    case SetupCommandType::kReset:
      return "Reset";
    case SetupCommandType::kReadChipId:
      return "ReadChipId";
    case SetupCommandType::kUpdateChipBaudRate:
      return "UpdateChipBaudRate";
    case SetupCommandType::kSetFastDownload:
      return "SetFastDownload";
    case SetupCommandType::kDownloadMinidrv:
      return "DownloadMinidrv";
    case SetupCommandType::kReadFwVersion:
      return "ReadFwVersion";
    case SetupCommandType::kSetupLowPowerMode:
      return "SetupLowPowerMode";
    default:
      return "";
  }
}

FirmwareConfigLoader& FirmwareConfigLoader::GetLoader() {
  static std::mutex mutex;
  static FirmwareConfigLoaderImpl* loader = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  // Creation, the first load and the observer's registration happen once, under the lock. The
  // observer is set after the load, so it finds the configurations in place, and it needs no
  // capture because loader is static. The object is never deleted, so the pointer the observer
  // uses stays valid.
  if (loader == nullptr) {
    loader = new FirmwareConfigLoaderImpl();
    loader->LoadConfigFromFile(kFirmwareConfigPath);
    // A switch to another transport (a fallback) brings its own set-up
    // commands and patch files.
    transport::TransportInterface::SetTransportTypeObserver(
        [](TransportType type) { loader->SelectFirmwareConfiguration(type); });
  }
  return *loader;
}

FirmwareConfigLoaderImpl::FirmwareConfigLoaderImpl(TransportTypeSource current_transport)
    : current_transport_(std::move(current_transport)) {
  // An empty source falls back to the transport interface. It is a callable rather than a stored
  // value, so each load asks for the transport in use at that moment.
  if (!current_transport_) {
    current_transport_ = [] { return transport::TransportInterface::GetTransportType(); };
  }
}

FirmwareConfigLoaderImpl::~FirmwareConfigLoaderImpl() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseFileLocked();
}

bool FirmwareConfigLoaderImpl::LoadConfig() { return LoadConfigFromFile(kFirmwareConfigPath); }

bool FirmwareConfigLoaderImpl::LoadConfigFromFile(std::string_view path) {
  std::string content;
  if (!platform::ReadPathToString(path, &content)) {
    LOG(ERROR) << __func__ << ": Failed to open json file " << path;
    return false;
  }
  return LoadConfigFromString(content);
}

// Replaces the loaded configurations and selects one. The result tells whether the content parsed,
// not whether a configuration could be selected: it is true even when no entry fits the transport.
// On a parse error the earlier state is kept, because nothing is cleared before the check.
bool FirmwareConfigLoaderImpl::LoadConfigFromString(std::string_view content) {
  proto::FirmwareConfigsContainer container;
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  const auto status = google::protobuf::util::JsonStringToMessage(
      google::protobuf::StringPiece(content.data(), content.size()), &container, options);
  if (!status.ok()) {
    LOG(ERROR) << __func__ << ": Failed to parse json file, error: " << status.message();
    return false;
  }

  // This pointer refers to an object owned by configs_, so it is dropped before the map is
  // emptied.
  active_config_ = nullptr;
  setup_packets_.clear();
  configs_.clear();
  for (const auto& config : container.firmware_configs()) {
    // When two entries name the same transport type, the later one replaces the earlier.
    configs_[config.transport_type()] =
        std::make_unique<proto::FirmwareConfigForTransport>(config);
  }

  const TransportType current = current_transport_();
  // With no transport known yet, the first type in the priority list that has a configuration is
  // taken. For a priority of A, B, C and entries for B and C, B is selected.
  if (current == TransportType::kUnknown) {
    for (TransportType type : HalConfigLoader::GetLoader().GetTransportTypePriority()) {
      if (configs_.contains(static_cast<int32_t>(type))) {
        SelectFirmwareConfiguration(type);
        break;
      }
    }
  } else {
    SelectFirmwareConfiguration(current);
  }
  LOG(INFO) << __func__ << ": " << DumpConfigToString();
  return true;
}

// Makes the configuration for the type active and starts its files from the beginning; progress in
// the former selection is lost, even if the type is the same. An unknown type leaves no active
// configuration, so later requests for data or set-up packets return nothing.
bool FirmwareConfigLoaderImpl::SelectFirmwareConfiguration(TransportType type) {
  const int32_t number = static_cast<int32_t>(type);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = configs_.find(number);
  if (it == configs_.end()) {
    LOG(ERROR) << __func__ << ": No firmware configuration found for transport type " << number;
    active_config_ = nullptr;
    setup_packets_.clear();
    return false;
  }
  CloseFileLocked();
  pending_packet_.reset();
  const proto::FirmwareConfigForTransport& config = *it->second;
  active_config_ = &config;
  LOG(INFO) << __func__ << ": Selected firmware configuration for transport type " << number;
  file_names_.assign(config.firmware_file_name().begin(), config.firmware_file_name().end());
  // OpenNextFileLocked increments before it opens, so -1 makes the first file, index 0, the next
  // one.
  file_index_ = -1;
  setup_packets_.clear();

  if (config.has_setup_commands()) {
    const proto::SetupCommands& commands = config.setup_commands();
    const std::pair<SetupCommandType, const google::protobuf::RepeatedField<uint32_t>*> lists[] = {
        {SetupCommandType::kReset, &commands.hci_reset()},
        {SetupCommandType::kReadChipId, &commands.hci_read_chip_id()},
        {SetupCommandType::kUpdateChipBaudRate, &commands.hci_update_chip_baud_rate()},
        {SetupCommandType::kSetFastDownload, &commands.hci_set_fast_download()},
        {SetupCommandType::kDownloadMinidrv, &commands.hci_download_minidrv()},
        {SetupCommandType::kReadFwVersion, &commands.hci_read_fw_version()},
        {SetupCommandType::kSetupLowPowerMode, &commands.hci_setup_low_power_mode()},
        {SetupCommandType::kWriteBdAddress, &commands.hci_write_bd_address()},
    };
    for (const auto& [command_type, values] : lists) {
      // An empty list counts as a command that is not configured. Leaving it out of the map makes
      // GetSetupCommandPacket return nullopt instead of an empty packet.
      if (values->empty()) continue;
      setup_packets_.emplace(command_type, SetupCommandPacket(command_type, ToPacket(*values)));
    }
  }

  if (config.has_fixed_size_reading()) {
    reading_mode_ = ReadingMode::kChunkBased;
    chunk_size_ = config.fixed_size_reading().has_chunk_size()
                      ? config.fixed_size_reading().chunk_size()
                      : kDefaultChunkSize;
    if (chunk_size_ == 0 || chunk_size_ > kMaxChunkSize) {
      // Nothing could be read in pieces of no bytes, and each chunk is
      // allocated whole: a size from the file must not claim gigabytes.
      LOG(WARNING) << __func__ << ": Chunk size " << chunk_size_ << " is invalid (1 to "
                   << kMaxChunkSize << "), using " << kDefaultChunkSize;
      chunk_size_ = kDefaultChunkSize;
    }
    LOG(INFO) << __func__ << ": Data reading method set to FIXED_SIZE, Chunk Size: "
              << chunk_size_ << " bytes";
  } else if (config.has_command_based_reading()) {
    reading_mode_ = ReadingMode::kRecordBased;
    // The value is narrowed to 16 bits to match the opcode built from a record's two bytes, with
    // which it is compared to find the end of a file.
    launch_ram_opcode_ = config.command_based_reading().has_launch_ram_opcode()
                             ? static_cast<uint16_t>(
                                   config.command_based_reading().launch_ram_opcode())
                             : kDefaultLaunchRamOpcode;
    LOG(INFO) << __func__ << ": Data reading method set to COMMAND_BASED, Launch RAM Opcode: 0x"
              << Hex(launch_ram_opcode_);
  } else {
    reading_mode_ = ReadingMode::kRecordBased;
    launch_ram_opcode_ = kDefaultLaunchRamOpcode;
    LOG(INFO) << __func__
              << ": Data reading method not specified, defaulting to COMMAND_BASED, Launch RAM "
                 "Opcode: 0x"
              << Hex(launch_ram_opcode_);
  }
  return true;
}

// Rewinds to the first file and opens it at once, so the result also tells whether that file could
// be opened. A packet still parked from the earlier pass is dropped by OpenNextFileLocked.
bool FirmwareConfigLoaderImpl::ResetFirmwareDataLoadingState() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_config_ == nullptr || !active_config_->has_firmware_folder_name() ||
      file_names_.empty()) {
    LOG(ERROR) << __func__
               << ": No active config, firmware folder not set, or firmware file list is empty.";
    return false;
  }
  CloseFileLocked();
  file_index_ = -1;
  return OpenNextFileLocked();
}

// Can be called with no file open. The lookahead byte belongs to the file being closed and would
// otherwise be put in front of the next file's data. The parked packet is left alone, since a
// file's last packet may be parked after its file was closed.
void FirmwareConfigLoaderImpl::CloseFileLocked() {
  if (fd_ >= 0) Sys().Close(fd_);
  fd_ = -1;
  lookahead_.reset();
}

// Returns a reference, so an index before the first or past the last file needs a static empty
// string to refer to.
const std::string& FirmwareConfigLoaderImpl::CurrentFileName() const {
  static const std::string kNone;
  if (file_index_ < 0 || static_cast<size_t>(file_index_) >= file_names_.size()) return kNone;
  return file_names_[static_cast<size_t>(file_index_)];
}

// Moves to the next file, dropping whatever was left of the current one. The index advances even
// when the open fails, so a further call tries the following file instead of the same one. Past
// the end it returns false until a selection or reset puts the index back to -1.
bool FirmwareConfigLoaderImpl::OpenNextFileLocked() {
  CloseFileLocked();
  pending_packet_.reset();
  ++file_index_;
  if (static_cast<size_t>(file_index_) >= file_names_.size()) {
    LOG(INFO) << __func__ << ": All firmware files processed.";
    return false;
  }
  const std::string folder =
      active_config_ != nullptr ? active_config_->firmware_folder_name() : std::string();
  const std::string path = folder + CurrentFileName();
  LOG(INFO) << __func__ << ": Attempting to open firmware file: " << path;
  const std::string host_path = platform::ResolvePath(path);
  const int fd = host_path.empty() ? -1 : Sys().Open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // With an unresolved path no open was attempted and errno would hold an unrelated value, so
    // EINVAL stands in.
    const int error = host_path.empty() ? EINVAL : errno;
    LOG(ERROR) << __func__ << ": Cannot open firmware file: " << path
               << ". Error: " << strerror(error);
    return false;
  }
  fd_ = fd;
  LOG(INFO) << __func__ << ": Successfully opened firmware file: " << path;
  return true;
}

// Returns the next record as a command packet. A file that ends before a full record is closed and
// reading continues with the next one; this includes a file that stops exactly between records,
// where the header read gives 0 bytes. The loop ends because each retry advances the file index
// until no file can be opened.
std::optional<DataPacket> FirmwareConfigLoaderImpl::ReadNextRecordLocked() {
  while (true) {
    if (fd_ < 0 && !OpenNextFileLocked()) return std::nullopt;
    uint8_t header[kRecordHeaderSize];
    if (ReadFully(fd_, header, sizeof(header)) != static_cast<ssize_t>(sizeof(header))) {
      LOG(ERROR) << __func__ << ": Failed to read full header for packet in "
                 << CurrentFileName();
      CloseFileLocked();
      continue;
    }
    // The opcode is stored low byte first. A record 03 0C 00 has opcode 0x0C03 and length 0, and
    // becomes a four-byte packet: the command type, 03, 0C, 00. A zero length passes the payload
    // check below, as ReadFully then returns 0 without reading.
    const uint16_t opcode = static_cast<uint16_t>(header[0] | (header[1] << 8));
    const uint8_t length = header[2];
    std::vector<uint8_t> bytes(4 + length);
    bytes[0] = static_cast<uint8_t>(hci::HciPacketType::kCommand);
    bytes[1] = header[0];
    bytes[2] = header[1];
    bytes[3] = length;
    if (ReadFully(fd_, bytes.data() + 4, length) != static_cast<ssize_t>(length)) {
      LOG(ERROR) << __func__ << ": Failed to read full payload for packet in "
                 << CurrentFileName();
      CloseFileLocked();
      continue;
    }
    DataPacket::EndMarker marker = DataPacket::EndMarker::kMore;
    // This record ends its file: anything after it is not read, and closing here makes the next
    // call open the following file.
    if (opcode == launch_ram_opcode_) {
      LOG(INFO) << __func__ << ": Launch RAM command found in file " << CurrentFileName();
      CloseFileLocked();
      marker = DataPacket::EndMarker::kLast;
    }
    return DataPacket(marker, HalPacket(std::move(bytes)));
  }
}

// Returns up to chunk_size_ bytes, reading one byte ahead to learn whether a full chunk is the
// last. With chunks of 4 and a file of 8 bytes, the first call reads 4 and peeks the fifth, giving
// kMore. The second puts that byte first, reads 3 more, peeks nothing and gives kLast. Without the
// peek, the end would show up only after the final chunk had been handed out as kMore.
std::optional<DataPacket> FirmwareConfigLoaderImpl::ReadNextChunkLocked() {
  if (fd_ < 0 && !OpenNextFileLocked()) return std::nullopt;
  std::vector<uint8_t> bytes(chunk_size_);
  size_t filled = 0;
  if (lookahead_.has_value()) {
    bytes[filled++] = *lookahead_;
    lookahead_.reset();
  }
  const ssize_t count = ReadFully(fd_, bytes.data() + filled, bytes.size() - filled);
  // Nothing read is an end without data only if no lookahead byte was waiting; a lone lookahead
  // byte still goes out as a final chunk of one byte.
  if (count < 0 || filled + static_cast<size_t>(count) == 0) {
    if (count < 0) PLOG(ERROR) << __func__ << ": Failed to read " << CurrentFileName();
    CloseFileLocked();
    return std::nullopt;
  }
  filled += static_cast<size_t>(count);
  bytes.resize(filled);

  // ReadFully stops short only at the end of the file, so a chunk that is not full needs no peek.
  bool last = filled < chunk_size_;
  if (!last) {
    uint8_t next = 0;
    const ssize_t ahead = ReadFully(fd_, &next, 1);
    if (ahead < 0) {
      // The file's end is unknown: this chunk must not count as its last.
      PLOG(ERROR) << __func__ << ": Failed to read " << CurrentFileName();
      CloseFileLocked();
      return std::nullopt;
    }
    if (ahead == 1) {
      lookahead_ = next;
    } else {
      last = true;
    }
  }
  if (last) CloseFileLocked();
  return DataPacket(last ? DataPacket::EndMarker::kLast : DataPacket::EndMarker::kMore,
                    HalPacket(std::move(bytes)));
}

std::optional<DataPacket> FirmwareConfigLoaderImpl::ReadNextPacketLocked() {
  return reading_mode_ == ReadingMode::kChunkBased ? ReadNextChunkLocked()
                                                   : ReadNextRecordLocked();
}

// Joins packets into one buffer of limited size and parks the packet that does not fit for the
// next call. With a limit of 10 and packets of 4, 5, 3 and a last one of 4, the calls return 9
// bytes, then 3, then the last 4. The last packet is not merged with those before it, so its end
// marker reaches the caller on a packet of its own.
std::optional<DataPacket> FirmwareConfigLoaderImpl::AccumulateLocked() {
  HalPacket buffer;
  if (pending_packet_.has_value()) {
    DataPacket pending = std::move(*pending_packet_);
    pending_packet_.reset();
    // A parked last packet goes out alone; reading on would mix it with data from the next file.
    if (pending.IsLast()) return pending;
    buffer.Append(pending.GetPacket().bytes());
  }
  while (buffer.size() <= kMaxAccumulatedBufferSize) {
    std::optional<DataPacket> next = ReadNextPacketLocked();
    // Bytes gathered before the data ran out or a read failed are still returned below.
    if (!next.has_value()) break;
    const size_t size = next->GetPacket().size();
    if (next->IsLast()) {
      if (buffer.empty() && size <= kMaxAccumulatedBufferSize) return next;
      pending_packet_ = std::move(next);
      break;
    }
    if (buffer.size() + size > kMaxAccumulatedBufferSize) {
      pending_packet_ = std::move(next);
      break;
    }
    buffer.Append(next->GetPacket().bytes());
  }
  if (buffer.empty()) return std::nullopt;
  return DataPacket(DataPacket::EndMarker::kMore, std::move(buffer));
}

std::optional<DataPacket> FirmwareConfigLoaderImpl::GetNextFirmwareData() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_config_ == nullptr) {
    LOG(ERROR) << __func__ << ": No active firmware configuration selected.";
    return std::nullopt;
  }
  // A parked packet must be checked first: its file may already be closed, and opening the next
  // one would discard it.
  if (!pending_packet_.has_value() && fd_ < 0 && !OpenNextFileLocked()) return std::nullopt;

  if (!active_config_->has_firmware_data_loading_type()) {
    LOG(WARNING) << __func__ << ": Data loading type not set, defaulting to PACKET_BY_PACKET.";
  }
  // Any loading type other than ACCUMULATED_BUFFER is served one record or chunk at a time.
  if (active_config_->firmware_data_loading_type() == proto::ACCUMULATED_BUFFER) {
    return AccumulateLocked();
  }
  return ReadNextPacketLocked();
}

// The reference points into setup_packets_, which the next load or selection clears, so callers
// should not keep it beyond that. Nullopt means either no active configuration or a command the
// configuration leaves out.
std::optional<std::reference_wrapper<const SetupCommandPacket>>
FirmwareConfigLoaderImpl::GetSetupCommandPacket(SetupCommandType type) {
  if (active_config_ == nullptr) {
    LOG(ERROR) << __func__ << ": No active firmware configuration selected.";
    return std::nullopt;
  }
  const auto it = setup_packets_.find(type);
  if (it == setup_packets_.end()) return std::nullopt;
  return std::cref(it->second);
}

uint32_t FirmwareConfigLoaderImpl::GetLoadMiniDrvDelayMs() {
  if (active_config_ == nullptr) {
    LOG(ERROR) << __func__ << ": No active firmware configuration selected.";
    return kDefaultLoadMiniDrvDelayMs;
  }
  // Presence is tested rather than the value, so a configured delay of 0 is honoured and not
  // replaced by the default.
  return active_config_->has_load_mini_drv_delay_ms() ? active_config_->load_mini_drv_delay_ms()
                                                       : kDefaultLoadMiniDrvDelayMs;
}

uint32_t FirmwareConfigLoaderImpl::GetLaunchRamDelayMs() {
  if (active_config_ == nullptr) {
    LOG(ERROR) << __func__ << ": No active firmware configuration selected.";
    return kDefaultLaunchRamDelayMs;
  }
  // Falls back as GetLoadMiniDrvDelayMs does, but with a default of its own.
  return active_config_->has_launch_ram_delay_ms() ? active_config_->launch_ram_delay_ms()
                                                    : kDefaultLaunchRamDelayMs;
}

// Counts the names listed in the active configuration, whether or not the files exist or have been
// read.
size_t FirmwareConfigLoaderImpl::GetFirmwareFileCount() {
  return active_config_ == nullptr
             ? 0
             : static_cast<size_t>(active_config_->firmware_file_name_size());
}

std::optional<std::string> FirmwareConfigLoaderImpl::GetFirmwareFolderName() {
  // Keeps a folder that is not configured, which gives nullopt, apart from one configured as an
  // empty string.
  if (active_config_ == nullptr || !active_config_->has_firmware_folder_name()) {
    return std::nullopt;
  }
  return active_config_->firmware_folder_name();
}

// Lists the loaded configurations, not just the active one, with values as they stand in the
// messages. They can differ from those in use: a chunk size of 0 is printed as 0 although
// selection replaces it with the default, and an unset delay is printed without the getters'
// fallback.
std::string FirmwareConfigLoaderImpl::DumpConfigToString() {
  std::ostringstream out;
  out << "--- FirmwareConfigLoaderImpl State ---\n";
  out << "Loaded Transport Specific Configurations: " << configs_.size() << "\n";
  for (const auto& [type, config] : configs_) {
    out << "  Transport Type: " << type << "\n";
    out << "    Firmware Folder: \"" << config->firmware_folder_name() << "\"\n";
    out << "    Firmware Files:\n";
    if (config->firmware_file_name().empty()) out << "      (None)\n";
    for (const std::string& name : config->firmware_file_name()) {
      out << "      - \"" << name << "\"\n";
    }
    out << "    Chip ID: " << config->chip_id() << "\n";
    out << "    Load MiniDrv Delay (ms): " << config->load_mini_drv_delay_ms() << "\n";
    out << "    Launch RAM Delay (ms): " << config->launch_ram_delay_ms() << "\n";
    // Protobuf gives an empty name for a number that is not in the enum, which is printed as
    // "Unknown".
    const std::string& loading_name =
        proto::FirmwareDataLoadingType_Name(config->firmware_data_loading_type());
    out << "    Data Loading Type: " << (loading_name.empty() ? "Unknown" : loading_name) << "\n";
    if (config->has_command_based_reading()) {
      out << "    Data Reading Method: COMMAND_BASED\n";
      out << "      Launch RAM Opcode: 0x"
          << Hex(config->command_based_reading().has_launch_ram_opcode()
                     ? config->command_based_reading().launch_ram_opcode()
                     : kDefaultLaunchRamOpcode)
          << "\n";
    } else if (config->has_fixed_size_reading()) {
      out << "    Data Reading Method: FIXED_SIZE\n";
      out << "      Chunk Size: "
          << (config->fixed_size_reading().has_chunk_size()
                  ? config->fixed_size_reading().chunk_size()
                  : kDefaultChunkSize)
          << " bytes\n";
    } else {
      out << "    Data Reading Method: (Default) COMMAND_BASED\n";
    }
    out << "    Setup Commands Loaded:\n";
    // If the set-up commands are not set, protobuf returns a default message with empty lists, so
    // the entries below read "Absent".
    const proto::SetupCommands& commands = config->setup_commands();
    const std::pair<std::string_view, int> present[] = {
        {"Reset", commands.hci_reset_size()},
        {"ReadChipId", commands.hci_read_chip_id_size()},
        {"UpdateChipBaudRate", commands.hci_update_chip_baud_rate_size()},
        {"SetFastDownload", commands.hci_set_fast_download_size()},
        {"DownloadMinidrv", commands.hci_download_minidrv_size()},
        {"ReadFwVersion", commands.hci_read_fw_version_size()},
        {"SetupLowPowerMode", commands.hci_setup_low_power_mode_size()},
        {"WriteBdAddress", commands.hci_write_bd_address_size()},
    };
    for (const auto& [name, size] : present) {
      out << "      - " << name << ": " << (size > 0 ? "Present" : "Absent") << "\n";
    }
  }
  if (active_config_ != nullptr) {
    out << "Active Configuration for Transport Type: " << active_config_->transport_type() << "\n";
  } else {
    out << "No Active Firmware Configuration Selected.\n";
  }
  out << std::string(37, '-') << "\n";
  return out.str();
}

}  // namespace bluetooth_hal::config
