/*
 * Checks Queues from both ends: message queues are set up from a frame size and a frame count,
 * exported through a StreamDescriptor, and opened again as a client would open them. When a shared
 * memory buffer is passed in, there is no data queue and the descriptor carries a duplicate of the
 * buffer's file descriptor instead. The ownership checks compare descriptor numbers and probe them
 * with fcntl, so they rely on nothing else in the process opening descriptors in between. Refused
 * sizes must still leave an object that can fill a descriptor.
 */
#include "audio/hal/aidl/services/core/stream/queues.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using StreamDescriptor = Queues::StreamDescriptor;
using MmapBufferDescriptor = Queues::MmapBufferDescriptor;

// Uses an anonymous memory file, so no audio device is needed; it starts empty and ftruncate gives
// it its length. The values 240 and 1 are markers that tests look for later to see whether the
// fields were copied or left alone.
MmapBufferDescriptor MakeMmap(int64_t bytes) {
  MmapBufferDescriptor mmap;
  int fd = ::memfd_create("queues_test", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(0, ::ftruncate(fd, bytes));
  mmap.sharedMemory.fd.set(fd);
  mmap.sharedMemory.size = bytes;
  mmap.burstSizeFrames = 240;
  mmap.flags = 1;
  return mmap;
}

// F_GETFD changes nothing and fails on a closed number. A number that has been reused since would
// count as open.
bool FdOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(QueuesTest, PcmStreamDescriptorCarriesOneBurstAndWorkingQueues) {
  platform::testing::LogCapture cap;
  Queues queues;
  ASSERT_TRUE(queues.InitializeMessageQueues(4, 960));
  // 4 bytes per frame times 960 frames gives 3840 bytes.
  EXPECT_TRUE(cap.Contains("data queue size 3840 bytes", android::base::INFO, "ASvc::Queues"));
  ASSERT_NE(nullptr, queues.data_queue());
  EXPECT_EQ(3840u, queues.data_queue()->getQuantumCount());
  EXPECT_EQ(1u, queues.command_queue()->getQuantumCount());
  EXPECT_EQ(1u, queues.reply_queue()->getQuantumCount());
  EXPECT_NE(nullptr, queues.command_queue()->getEventFlagWord());
  EXPECT_NE(nullptr, queues.reply_queue()->getEventFlagWord());
  EXPECT_NE(nullptr, queues.data_queue()->getEventFlagWord());

  StreamDescriptor desc;
  ASSERT_TRUE(queues.FillStreamDescriptor(desc));
  EXPECT_EQ(4, desc.frameSizeBytes);
  EXPECT_EQ(960, desc.bufferSizeFrames);
  ASSERT_EQ(StreamDescriptor::AudioBuffer::fmq, desc.audio.getTag());

  // A client opening the descriptors talks to the same memory.
  Queues::CommandMQ client_command(desc.command, false);
  // Passing false keeps the shared read and write positions; resetting them would disturb the end
  // that is already open.
  Queues::ReplyMQ client_reply(desc.reply, false);
  Queues::DataMQ client_data(desc.audio.get<StreamDescriptor::AudioBuffer::fmq>(), false);
  ASSERT_TRUE(client_command.isValid());
  ASSERT_TRUE(client_reply.isValid());
  ASSERT_TRUE(client_data.isValid());

  auto cmd = StreamDescriptor::Command::make<StreamDescriptor::Command::burst>(1920);
  ASSERT_TRUE(client_command.write(&cmd));
  StreamDescriptor::Command got;
  ASSERT_TRUE(queues.command_queue()->read(&got));
  EXPECT_EQ(cmd, got);
  // The read above freed the single slot, so this write fits and the next one is refused instead
  // of overwriting it.
  ASSERT_TRUE(client_command.write(&cmd));
  EXPECT_FALSE(client_command.write(&cmd)) << "holds one command";

  StreamDescriptor::Reply reply;
  reply.status = -22;
  reply.state = StreamDescriptor::State::IDLE;
  ASSERT_TRUE(queues.reply_queue()->write(&reply));
  StreamDescriptor::Reply client_got;
  ASSERT_TRUE(client_reply.read(&client_got));
  EXPECT_EQ(reply, client_got);

  std::vector<int8_t> burst(3840, 7);
  EXPECT_TRUE(client_data.write(burst.data(), burst.size()));
  EXPECT_FALSE(client_data.write(burst.data(), 1)) << "data queue holds exactly one burst";
}

TEST(QueuesTest, MmapStreamTakesOverBufferAndHandsOutDuplicates) {
  Queues queues;
  MmapBufferDescriptor mmap = MakeMmap(3840);
  const int original = mmap.sharedMemory.fd.get();
  ASSERT_TRUE(queues.InitializeMessageQueues(4, 3840 / 4, mmap));
  EXPECT_EQ(-1, mmap.sharedMemory.fd.get()) << "caller's copy is given up";
  EXPECT_TRUE(FdOpen(original)) << "the queues own it now";
  EXPECT_EQ(nullptr, queues.data_queue());

  StreamDescriptor desc;
  ASSERT_TRUE(queues.FillStreamDescriptor(desc));
  EXPECT_EQ(960, desc.bufferSizeFrames);
  ASSERT_EQ(StreamDescriptor::AudioBuffer::mmap, desc.audio.getTag());
  const auto& out = desc.audio.get<StreamDescriptor::AudioBuffer::mmap>();
  EXPECT_GT(out.sharedMemory.fd.get(), 0);
  // The original is still open, so a real duplicate must have another number.
  EXPECT_NE(original, out.sharedMemory.fd.get());
  EXPECT_EQ(3840, out.sharedMemory.size);
  EXPECT_EQ(240, out.burstSizeFrames);
  EXPECT_EQ(1, out.flags);

  MmapBufferDescriptor clone;
  ASSERT_TRUE(queues.CloneMmapBufferDescriptor(clone));
  const int first_clone = clone.sharedMemory.fd.get();
  ASSERT_TRUE(queues.CloneMmapBufferDescriptor(clone));
  // The numbers differ only if the new duplicate is made while the old one is still open; closing
  // first would let the kernel hand out the same number again.
  EXPECT_NE(first_clone, clone.sharedMemory.fd.get());
  EXPECT_FALSE(FdOpen(first_clone)) << "the target's earlier descriptor is closed";

  // Replacing the buffer closes the one held before.
  MmapBufferDescriptor second = MakeMmap(1920);
  // 4 times 480 matches the 1920 bytes. The second file was created while the first was open, so
  // its number cannot be mistaken for the original in the check below.
  ASSERT_TRUE(queues.InitializeMessageQueues(4, 480, second));
  EXPECT_FALSE(FdOpen(original));
}

TEST(QueuesTest, CloneRefusedWhenThereIsADataQueue) {
  Queues queues;
  ASSERT_TRUE(queues.InitializeMessageQueues(4, 960));
  // Filled in beforehand so that a refused clone can be seen to leave the target untouched.
  MmapBufferDescriptor target = MakeMmap(64);
  const int fd = target.sharedMemory.fd.get();
  EXPECT_FALSE(queues.CloneMmapBufferDescriptor(target));
  EXPECT_EQ(fd, target.sharedMemory.fd.get());
  EXPECT_EQ(64, target.sharedMemory.size);
  EXPECT_EQ(240, target.burstSizeFrames);
}

TEST(QueuesTest, BadSizesAndBuffersGiveInvalidQueues) {
  struct Case {
    const char* name;
    int32_t frame;
    int32_t frames;
  };
  // In the last case 65536 times 65536 is 2^32, one more than 32 unsigned bits can hold, though
  // each factor is valid alone.
  for (const Case& c : {Case{"zero frame size", 0, 960}, Case{"zero buffer", 4, 0},
                        Case{"negative", -4, 960}, Case{"32-bit overflow", 65536, 65536}}) {
    SCOPED_TRACE(c.name);
    Queues queues;
    EXPECT_FALSE(queues.InitializeMessageQueues(c.frame, c.frames));
    StreamDescriptor desc;
    EXPECT_TRUE(queues.FillStreamDescriptor(desc));
  }
  for (int fd : {-1, 0}) {
    SCOPED_TRACE(fd);
    Queues queues;
    MmapBufferDescriptor mmap;
    mmap.sharedMemory.fd.set(fd == 0 ? -1 : fd);  // never own the real descriptor 0
    EXPECT_FALSE(queues.InitializeMessageQueues(4, 960, mmap));
  }
  // Without any initialization, filling still succeeds, but the command descriptor has no grantors
  // and so describes no memory.
  Queues empty;
  EXPECT_FALSE(empty.IsValid());
  StreamDescriptor desc;
  EXPECT_TRUE(empty.FillStreamDescriptor(desc));
  EXPECT_TRUE(desc.command.grantors.empty());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
