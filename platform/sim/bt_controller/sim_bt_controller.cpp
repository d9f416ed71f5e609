// Plays a Bluetooth controller behind a pseudo-terminal that the host opens through a symlink at
// the device path. A reader thread cuts the incoming bytes into H4 packets, records them, and
// answers commands from a test's script or from the modelled state. mutex_ guards the script,
// record and state; input_mutex_ joins a read to its handling; write_mutex_ keeps packets to the
// host whole. Where both are needed, input_mutex_ is taken before mutex_, and packets are sent
// without holding mutex_.
#define LOG_TAG "sim.bt_controller"

#include "platform/sim/bt_controller/sim_bt_controller.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "platform/paths/path_resolver.h"
#include "platform/sim/bt_controller/phone_controller_profile.h"

namespace platform::sim {
namespace {

// Header length after the type byte, and the payload length of a complete
// header; 0 for types a host does not send.
size_t HeaderLength(uint8_t type) {
  // Zero also tells HandleBytes that a byte cannot start a packet.
  switch (type) {
    case 0x01:
    case 0x03:
      return 3;
    case 0x02:
    case 0x05:
    case 0x70:
      return 4;
    default:
      return 0;
  }
}

// Needs a complete header, because p[4] is read for the four-byte ones. An ACL header 02 01 00 05
// 00 gives 5.
size_t PayloadLength(const Packet& p) {
  switch (p[0]) {
    case 0x01:
    case 0x03:
      return p[3];
    case 0x05:
      // The ISO length has 14 bits, so the top two bits of the field are masked off.
      return p[3] | ((p[4] & 0x3F) << 8);
    default:
      return p[3] | (p[4] << 8);
  }
}

constexpr uint8_t kUnknownCommand = 0x01;
constexpr uint8_t kUnsupportedParameterValue = 0x11;
constexpr uint8_t kInvalidParameters = 0x12;
constexpr uint8_t kLocalLoopback = 0x01;
constexpr uint8_t kLocalHostTerminated = 0x16;

// Parameter length of the standard commands this controller models.
std::optional<size_t> ParameterLength(uint16_t command) {
  // Commands that give nullopt, such as the vendor ones, skip the length check in HandlePacket.
  switch (command) {
    case opcode::kSetEventMask:
    case opcode::kLeSetEventMask:
      return 8;
    case opcode::kWriteLoopbackMode:
      return 1;
    case opcode::kReset:
    case opcode::kReadLocalVersion:
    case opcode::kReadLocalSupportedCommands:
    case opcode::kReadLocalSupportedFeatures:
    case opcode::kReadBufferSize:
    case opcode::kReadBdAddr:
    case opcode::kReadLoopbackMode:
    case opcode::kLeReadBufferSize:
    case opcode::kLeReadBufferSizeV2:
    case opcode::kLeReadLocalSupportedFeatures:
    case opcode::kLeReadResolvingListSize:
    case opcode::kLeReadMaximumDataLength:
    case opcode::kLeReadNumberOfSupportedAdvertisingSets:
      return 0;
    default:
      return std::nullopt;
  }
}

void Le16(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Event masks after power-on or Reset.
const Bytes kDefaultEventMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0x00};
const Bytes kDefaultLeEventMask = {0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// speed_t values are codes that need not equal the rate. An unlisted speed gives 0, which the
// line-speed check sees as a mismatch with any non-zero controller rate.
uint32_t SpeedToRate(speed_t speed) {
  switch (speed) {
    case B9600:
      return 9600;
    case B115200:
      return 115200;
    case B921600:
      return 921600;
    case B3000000:
      return 3000000;
    case B4000000:
      return 4000000;
    default:
      return 0;
  }
}

}  // namespace

// Replies go out in the order they were added and replace the default one. The lock is the
// controller's own mutex_, since the reader thread uses the script at the same time.
SimBtController::Expectation& SimBtController::Expectation::Reply(Packet packet) {
  std::lock_guard<std::mutex> lock(*mutex_);
  custom_ = true;
  replies_.push_back(std::move(packet));
  return *this;
}

// Leaves custom_ alone, so an entry with just a delay still gets the default reply, only later.
SimBtController::Expectation& SimBtController::Expectation::Delay(
    std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(*mutex_);
  delay_ = delay;
  return *this;
}

// An empty reply list with custom_ set means silence, though the command still changes the
// controller's state. Replies added earlier are dropped.
SimBtController::Expectation& SimBtController::Expectation::NoReply() {
  std::lock_guard<std::mutex> lock(*mutex_);
  custom_ = true;
  replies_.clear();
  return *this;
}

// ok_ is set last, so an early return leaves it as it was, with no reader thread running.
SimBtController::SimBtController(std::string_view device_path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetStandardState();
  }
  master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  // The terminal side can be opened only after grantpt and unlockpt.
  if (master_.get() < 0 || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) {
    PLOG(ERROR) << __func__ << ": cannot open a pseudo-terminal";
    return;
  }
  char name[128];
  if (ptsname_r(master_.get(), name, sizeof(name)) != 0) return;
  terminal_path_ = name;
  // Kept open for the object's life: the terminal then does not hang up when the host closes its
  // end, and HostBaudRate can read the settings.
  slave_.reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave_.get() < 0) return;
  termios attributes{};
  tcgetattr(slave_.get(), &attributes);
  // Raw mode turns off echo, line buffering and character translation, which would alter binary
  // packets.
  cfmakeraw(&attributes);
  tcsetattr(slave_.get(), TCSANOW, &attributes);

  link_path_ = platform::ResolvePath(device_path);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(link_path_).parent_path(), ec);
  // create_symlink fails on an existing path, so a leftover link goes first. Each call overwrites
  // ec; a directory that could not be made shows up as a failed link.
  std::filesystem::remove(link_path_, ec);
  std::filesystem::create_symlink(terminal_path_, link_path_, ec);
  if (ec) {
    LOG(ERROR) << __func__ << ": cannot link " << link_path_ << ": " << ec.message();
    return;
  }
  // Must exist before the thread starts, since the loop polls it.
  stop_.reset(eventfd(0, EFD_CLOEXEC));
  reader_ = std::thread([this] { ReaderLoop(); });
  ok_ = true;
}

SimBtController::~SimBtController() {
  // The thread uses the members, so it has to end before they are destroyed.
  StopReader();
  std::error_code ec;
  if (!link_path_.empty()) std::filesystem::remove(link_path_, ec);
}

// The write makes the eventfd readable and wakes the reader's poll. After the join the thread is
// no longer joinable, so a second call, as from the destructor after Disconnect, does nothing. A
// scripted delay in progress is waited out.
void SimBtController::StopReader() {
  if (reader_.joinable()) {
    const uint64_t one = 1;
    (void)write(stop_.get(), &one, sizeof(one));
    reader_.join();
  }
}

void SimBtController::Disconnect() {
  // The reader must be gone before its descriptor closes. It is joined before write_mutex_ is
  // taken, because it may need that lock to finish a reply.
  StopReader();
  std::lock_guard<std::mutex> lock(write_mutex_);
  master_.reset();
}

// Entries for one opcode are used up in the order they were added, one per command. The reference
// lasts until the reader removes the entry, so finish the chained calls before the host sends the
// command.
SimBtController::Expectation& SimBtController::Expect(uint16_t opcode) {
  std::lock_guard<std::mutex> lock(mutex_);
  Expectation& expectation = script_[opcode].emplace_back();
  expectation.mutex_ = &mutex_;
  return expectation;
}

void SimBtController::SendToHost(const Bytes& bytes) {
  // Held for the whole packet, so a reply from the reader and an event sent by a test do not
  // interleave.
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (master_.get() < 0) return;  // disconnected
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count =
        TEMP_FAILURE_RETRY(write(master_.get(), bytes.data() + written, bytes.size() - written));
    if (count <= 0) {
      PLOG(ERROR) << __func__ << ": write to the host failed";
      return;
    }
    // A write may take only part of the bytes; the loop goes on from there.
    written += static_cast<size_t>(count);
  }
}

// Drops the remaining script and reports a hardware error. Baud rate, loopback mode and patch RAM
// stay as they are.
void SimBtController::SimulateReset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.clear();
  }
  SendToHost(HardwareError(0x00));
}

std::vector<Packet> SimBtController::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<uint16_t> SimBtController::ReceivedOpcodes() {
  std::vector<uint16_t> opcodes;
  for (const Packet& packet : Received()) {
    // Data packets and opcode 0 both give 0 here and are left out.
    if (const uint16_t opcode = OpcodeOf(packet)) opcodes.push_back(opcode);
  }
  return opcodes;
}

// count is compared with the whole record, not with arrivals after the call, so it returns at once
// if enough packets are already there. False means the time ran out.
bool SimBtController::WaitForReceived(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return received_cv_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

// Both ends of a pseudo-terminal share one termios, so the speed the host set can be read here.
// Gives 0 on failure or for an unlisted speed.
uint32_t SimBtController::HostBaudRate() {
  termios attributes{};
  if (tcgetattr(slave_.get(), &attributes) != 0) return 0;
  return SpeedToRate(cfgetospeed(&attributes));
}

void SimBtController::ReaderLoop() {
  uint8_t buffer[4096];
  while (true) {
    pollfd fds[2] = {{master_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the data, so bytes still waiting at shutdown stay unread.
    if (fds[1].revents & POLLIN) return;
    if (fds[0].revents & POLLIN) {
      // Read and handle under the input lock, so a power cycle never falls
      // between the two; the bytes may have gone with one meanwhile.
      std::lock_guard<std::mutex> input_lock(input_mutex_);
      pollfd ready = {master_.get(), POLLIN, 0};
      // Without this second poll, read could block on a flushed terminal while holding
      // input_mutex_, and PowerCycle would hang.
      if (poll(&ready, 1, 0) <= 0) continue;
      const ssize_t count = read(master_.get(), buffer, sizeof(buffer));
      if (count > 0) HandleBytes(buffer, static_cast<size_t>(count));
    }
  }
}

// partial_ carries an unfinished packet from one read to the next, so packets may be split
// anywhere. For 01 03 0C 00 the header is complete at the fourth byte, the payload length is 0,
// and the packet is handed on at once.
void SimBtController::HandleBytes(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Only a first byte is tested, as later bytes can have any value.
    if (partial_.empty() && HeaderLength(data[i]) == 0) {
      LOG(WARNING) << "sim controller: dropping stray byte " << static_cast<int>(data[i]);
      continue;
    }
    partial_.push_back(data[i]);
    const size_t header = HeaderLength(partial_[0]);
    if (partial_.size() < 1 + header) continue;
    if (partial_.size() == 1 + header + PayloadLength(partial_)) {
      const Packet packet = std::move(partial_);
      partial_.clear();
      // Bytes already read are invisible to FIONREAD, so HandlePacket gets their number here. With
      // two four-byte commands in one read, the first sees 8 - 3 - 1 = 4.
      unread_in_buffer_ = size - i - 1;
      HandlePacket(packet);
      unread_in_buffer_ = 0;
    }
  }
}

void SimBtController::HandlePacket(const Packet& packet) {
  std::optional<Expectation> scripted;
  const uint16_t opcode = OpcodeOf(packet);
  // Opcode 0 (No Operation) is a command too, answered as unknown.
  const bool command = packet[0] == 0x01;
  const uint32_t host_rate = HostBaudRate();
  bool echo = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A garbled packet is neither recorded nor answered, and it uses up no script entry.
    if (line_speed_check_ && host_rate != controller_rate_) {
      LOG(WARNING) << "sim controller: garbled packet, host at " << host_rate
                   << " and controller at " << controller_rate_;
      ++garbled_;
      return;
    }
    received_.push_back(packet);
    received_cv_.notify_all();
    if (command) {
      auto it = script_.find(opcode);
      if (it != script_.end() && !it->second.empty()) {
        // Moved out of the queue so that the delay and the replies can run without mutex_.
        scripted = std::move(it->second.front());
        it->second.pop_front();
      }
    }
    echo = loopback_mode_ == kLocalLoopback && (packet[0] == 0x02 || packet[0] == 0x03);
  }
  if (echo) SendToHost(packet);  // local loopback returns ACL and SCO data
  if (!command) return;
  if (scripted.has_value() && scripted->delay_.count() > 0) {
    // Sleeps on the reader thread, so later packets wait too. Commands that arrive meanwhile count
    // as overlapping below.
    std::this_thread::sleep_for(scripted->delay_);
  }
  // In fast download the controller takes Write RAM records without a reply.
  if (!(opcode == opcode::kWriteRam && FastDownload())) {
    int waiting = 0;
    ioctl(master_.get(), FIONREAD, &waiting);
    // Bytes left in the buffer or in the kernel mean the host sent more before it had this
    // command's reply.
    if (unread_in_buffer_ > 0 || waiting > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++overlapping_;
    }
  }
  std::vector<Packet> after;
  if (scripted.has_value() && scripted->custom_) {
    // A scripted reply bypasses loopback and the parameter checks. The state still changes, but
    // the events collected in after are not sent; the script supplies any that are wanted.
    ApplyCommand(packet, &after);
    for (const Packet& reply : scripted->replies_) SendToHost(reply);
    return;
  }
  // Comes before the length check, because a looped-back command is returned and not carried out.
  if (LoopsBack(opcode)) {
    SendToHost(LoopbackCommand(packet));
    return;
  }
  const std::optional<size_t> length = ParameterLength(opcode);
  // The 4 counts the type byte, two opcode bytes and the length byte, so Set Event Mask must be 12
  // bytes long.
  if (length.has_value() && packet.size() != 4 + *length) {
    SendToHost(CommandComplete(opcode, kInvalidParameters));
    return;
  }
  // The length check has made sure that packet[4] exists. Mode 2 is refused with 0x11, 3 and above
  // with 0x12.
  if (opcode == opcode::kWriteLoopbackMode && packet[4] > kLocalLoopback) {
    // Remote loopback needs a peer.
    SendToHost(CommandComplete(
        opcode, packet[4] == 0x02 ? kUnsupportedParameterValue : kInvalidParameters));
    return;
  }
  const bool fast_write_ram = opcode == opcode::kWriteRam && FastDownload();
  // The state changes before the reply goes out, so a host that has read the
  // reply sees it. Replies are not subject to the line-speed check.
  ApplyCommand(packet, &after);
  // In fast download the controller takes Write RAM records without a reply.
  if (!fast_write_ram) SendToHost(DefaultReply(opcode));
  // Connection events from a loopback change follow the Command Complete.
  for (const Packet& event : after) SendToHost(event);
}

// Takes mutex_, so the caller must not hold it. Reset and Write Loopback Mode are among the
// exceptions, which lets the host leave the mode again.
bool SimBtController::LoopsBack(uint16_t command) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (loopback_mode_ != kLocalLoopback) return false;
  // Answered as usual in local loopback (Bluetooth Core, Write Loopback Mode).
  switch (command) {
    case opcode::kReset:
    case 0x0C31:  // Set Controller To Host Flow Control
    case 0x0C33:  // Host Buffer Size
    case 0x0C35:  // Host Number Of Completed Packets
    case opcode::kReadBufferSize:
    case opcode::kReadLoopbackMode:
    case opcode::kWriteLoopbackMode:
      return false;
    default:
      return true;
  }
}

// Takes no lock; callers hold mutex_. Baud rate and fast download are left alone, so an HCI Reset
// does not change the line speed.
void SimBtController::ResetStandardState() {
  loopback_mode_ = 0;
  event_mask_ = kDefaultEventMask;
  le_event_mask_ = kDefaultLeEventMask;
}

// Needs the four header bytes, which HandleBytes ensures for commands. Resulting events are put in
// after instead of being sent, because mutex_ is held here.
void SimBtController::ApplyCommand(const Packet& packet, std::vector<Packet>* after) {
  const uint16_t opcode = OpcodeOf(packet);
  const Bytes parameters(packet.begin() + 4, packet.end());
  std::lock_guard<std::mutex> lock(mutex_);
  switch (opcode) {
    case opcode::kReset:
      ResetStandardState();
      break;
    case opcode::kSetEventMask:
      event_mask_ = parameters;
      break;
    case opcode::kLeSetEventMask:
      le_event_mask_ = parameters;
      break;
    case opcode::kWriteLoopbackMode: {
      // Setting the current mode again brings no events. Going from 0 to 1 reports an ACL and then
      // an SCO connection; going back reports both as disconnected.
      if (parameters.size() != 1 || parameters[0] == loopback_mode_) break;
      const Bytes address(profile::kBdAddr.begin(), profile::kBdAddr.end());
      const bool entering = parameters[0] == kLocalLoopback;
      for (const auto& [handle, link_type] :
           {std::pair<uint16_t, uint8_t>{kLoopbackAclHandle, 0x01}, {kLoopbackScoHandle, 0x00}}) {
        after->push_back(entering ? ConnectionComplete(0x00, handle, address, link_type)
                                  : DisconnectionComplete(handle, kLocalHostTerminated));
      }
      loopback_mode_ = parameters[0];
      break;
    }
    case opcode::kUpdateBaudRate:
      if (parameters.size() == 6) {
        // C0 C6 2D 00 gives 3000000. The cast keeps a top byte of 0x80 or more from overflowing
        // int. The new rate applies from the next packet on.
        controller_rate_ = parameters[2] | (parameters[3] << 8) | (parameters[4] << 16) |
                           (static_cast<uint32_t>(parameters[5]) << 24);
      }
      break;
    case opcode::kWriteRam:
      if (parameters.size() > 4) {
        // The first four bytes are the address; the data is appended in order of arrival, whatever
        // the address.
        patch_ram_.insert(patch_ram_.end(), parameters.begin() + 4, parameters.end());
      }
      break;
    case opcode::kSetDownloadConfig:
      fast_download_ = !parameters.empty() && parameters.back() == 0x01;
      break;
    case opcode::kLaunchRam:
      // The patched firmware starts over at the default speed.
      ++launch_count_;
      controller_rate_ = 115200;
      fast_download_ = false;
      break;
    case opcode::kWriteBdAddr:
      // Read BD_ADDR does not use this value; it answers with the profile's address.
      bd_address_ = parameters;
      break;
    case opcode::kSetSleepMode:
      sleep_mode_ = parameters;
      break;
    default:
      break;
  }
}

void SimBtController::SetChipId(uint8_t chip_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  chip_id_ = chip_id;
}

bool SimBtController::FastDownload() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fast_download_;
}

// Waits for a packet being handled, its scripted delay included. The script, the received packets,
// patch RAM and launch count survive.
void SimBtController::PowerCycle() {
  // Whatever the host had sent and the controller not yet taken is lost,
  // a packet it was in the middle of receiving as well.
  std::lock_guard<std::mutex> input_lock(input_mutex_);
  tcflush(master_.get(), TCIFLUSH);
  partial_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  controller_rate_ = 115200;
  fast_download_ = false;
  ResetStandardState();
}

void SimBtController::SetLineSpeedCheck(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  line_speed_check_ = enabled;
}

uint32_t SimBtController::ControllerBaudRate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return controller_rate_;
}

Bytes SimBtController::PatchRam() {
  std::lock_guard<std::mutex> lock(mutex_);
  return patch_ram_;
}

int SimBtController::LaunchCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return launch_count_;
}

Bytes SimBtController::BdAddress() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bd_address_;
}

Bytes SimBtController::SleepModeParameters() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleep_mode_;
}

int SimBtController::OverlappingCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return overlapping_;
}

int SimBtController::GarbledPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return garbled_;
}

uint8_t SimBtController::LoopbackMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  return loopback_mode_;
}

Bytes SimBtController::EventMask() {
  std::lock_guard<std::mutex> lock(mutex_);
  return event_mask_;
}

Bytes SimBtController::LeEventMask() {
  std::lock_guard<std::mutex> lock(mutex_);
  return le_event_mask_;
}

// Some cases lock mutex_, so the caller must not hold it. Parameters play no part, as ApplyCommand
// has already dealt with them.
Packet SimBtController::DefaultReply(uint16_t opcode) {
  using namespace profile;
  Bytes data;
  switch (opcode) {
    case opcode::kReadChipId: {
      std::lock_guard<std::mutex> lock(mutex_);
      return CommandComplete(opcode, 0x00, {chip_id_});
    }
    case opcode::kReadLocalVersion:
      data = {kHciVersion};
      Le16(data, kHciRevision);
      data.push_back(kLmpVersion);
      Le16(data, kManufacturer);
      Le16(data, kLmpSubversion);
      return CommandComplete(opcode, 0x00, data);
    case opcode::kReadLocalSupportedCommands:
      return CommandComplete(opcode, 0x00, SupportedCommands());
    case opcode::kReadLocalSupportedFeatures:
      return CommandComplete(opcode, 0x00, Bytes(kLmpFeatures.begin(), kLmpFeatures.end()));
    case opcode::kReadBufferSize:
      Le16(data, kAclDataPacketLength);
      data.push_back(kSynchronousDataPacketLength);
      Le16(data, kTotalAclDataPackets);
      Le16(data, kTotalSynchronousDataPackets);
      return CommandComplete(opcode, 0x00, data);
    case opcode::kReadBdAddr:
      return CommandComplete(opcode, 0x00, Bytes(kBdAddr.begin(), kBdAddr.end()));
    case opcode::kReadLocalName: {
      Bytes name(248, 0);  // NUL-padded UTF-8
      // Leaves out the array's last element; the rest must fit in 248 bytes.
      std::copy(std::begin(kLocalName), std::end(kLocalName) - 1, name.begin());
      return CommandComplete(opcode, 0x00, name);
    }
    case opcode::kReadLoopbackMode:
      return CommandComplete(opcode, 0x00, {LoopbackMode()});
    case opcode::kLeReadBufferSize:
    case opcode::kLeReadBufferSizeV2:
      Le16(data, kLeAclDataPacketLength);
      data.push_back(kTotalLeAclDataPackets);
      // Version 2 returns the version 1 fields with the ISO ones added.
      if (opcode == opcode::kLeReadBufferSizeV2) {
        Le16(data, kIsoDataPacketLength);
        data.push_back(kTotalIsoDataPackets);
      }
      return CommandComplete(opcode, 0x00, data);
    case opcode::kLeReadLocalSupportedFeatures:
      return CommandComplete(opcode, 0x00, Bytes(kLeFeatures.begin(), kLeFeatures.end()));
    case opcode::kLeReadResolvingListSize:
      return CommandComplete(opcode, 0x00, {kResolvingListSize});
    case opcode::kLeReadMaximumDataLength:
      for (uint16_t value : {kMaxTxOctets, kMaxTxTime, kMaxRxOctets, kMaxRxTime}) Le16(data, value);
      return CommandComplete(opcode, 0x00, data);
    case opcode::kLeReadNumberOfSupportedAdvertisingSets:
      return CommandComplete(opcode, 0x00, {kAdvertisingSets});
    case opcode::kSetEventMask:
    case opcode::kLeSetEventMask:
    case opcode::kWriteLoopbackMode:
    case opcode::kReset:
    case opcode::kWriteBdAddr:
    case opcode::kUpdateBaudRate:
    case opcode::kSetSleepMode:
    case opcode::kDownloadMinidriver:
    case opcode::kWriteRam:
    case opcode::kLaunchRam:
    case opcode::kSetDownloadConfig:
    case opcode::kBqrConfig:
      return CommandComplete(opcode, 0x00);
    default:
      // Opcodes without a case, 0 included, end here.
      return CommandComplete(opcode, kUnknownCommand);
  }
}

}  // namespace platform::sim
