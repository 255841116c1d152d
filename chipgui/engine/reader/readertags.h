#pragma once

#include "readerblocks.h"

#include <cstddef>
#include <cstdint>

// What the RFID adapter asks of the reader: the configuration that precedes every use, the
// tags in the field, and one request carried to one tag as the data of a Gen2 generic
// command. Worker thread only.
namespace reader {

constexpr uint8_t Gen2CustomCommand = 0x91;
constexpr size_t TagIdRoom = 64;
constexpr int InventoryRoom = 32;

// What the configuration asks of an inventory: the channels of the profile it uses, and
// the longest the hopping lets the reader send on one channel.
constexpr int ConfiguredProfile = 1;
constexpr int ConfiguredProfileChannels = 4;
constexpr uint16_t HopSendingTimeMs = 400;
// An inventory still streaming this long after it began is stopped by the host: the
// longest one the configuration asks for (one pass over its channels, each for the longest
// sending time) and a few seconds beyond. A reader left inventorying would otherwise hold
// the worker, and every command behind it, for good.
constexpr uint32_t DefaultInventoryDeadlineMs =
    ConfiguredProfileChannels * HopSendingTimeMs + 5000;
// The deadline inventoryTags gives its inventory; process-wide, for tests to shorten.
void setInventoryDeadlineMs(uint32_t ms);
uint32_t inventoryDeadlineMs();

// A request the generic command cannot carry, found before anything is sent.
enum class RequestProblem
{
    None,
    TooLong,       // more than the 48 bytes of the command's data
    TooShort,      // no last eight bits to name the reply's length
    ReplyTooLong,  // the reply it names is longer than the 64 bytes the reader returns
};

// Bits the tag is expected to answer with: 16 for a request that begins with 0xC7, else
// (k + 1) sixteen-bit words, k being the last eight bits sent; one more for a command code
// other than the custom command. Valid for a request without a problem only.
uint16_t genericReplyBits(uint8_t command, const uint8_t *request, size_t length);
RequestProblem checkGenericRequest(uint8_t command, const uint8_t *request, size_t length);

// The channel list of a profile (1 to 5; any other number gives the one-channel default).
void channelListProfile(int profile, ChannelList &list);

// The full configuration, in the reader's order: transmit and receive, inventory,
// protocol, listen-before-talk, channel list, hopping, an empty Select, then the antenna's
// channel tuning, whose result is the configuration's. Failures of the earlier steps do not
// stop it.
//
// With probeTimeoutMs above zero the first step waits only that long for its reply, and a
// port that gives no usable reply to it is given up at once (its result returned): a
// device search must not wait out every step's full time-out on a converter with no reader
// behind it.
int configureReader(int qStrategy, int profileSwitch, uint8_t antenna,
                    uint32_t probeTimeoutMs = 0);
// Selects the tag whose EPC begins with the first min(length, 32) bytes.
int selectByEpc(const uint8_t *epc, size_t length);
// Runs Gen2 command `command` with the request; on success the 64 reply bytes go to `reply`
// and *replyLength becomes the expected reply length in bytes that the reader's reply
// names, never more than those 64. -7 for a request with a problem (nothing sent); -3 for
// a reply that names a longer one (the reply and its length are then left alone).
int genericCommand(uint8_t command, const uint8_t *request, size_t length,
                   uint8_t reply[GenericCmdBlock::ReceiveRoom], uint16_t *replyLength);
// Configures, selects the tag, and carries the request to it as the custom command. -7
// for a request with a problem or a tag identifier longer than TagIdRoom (nothing sent).
int tagTransfer(const uint8_t *request, size_t length,
                uint8_t reply[GenericCmdBlock::ReceiveRoom], uint16_t *replyLength,
                const uint8_t *tagId, size_t tagIdLength);
// Configures, then runs one inventory into `storage` (InventoryRoom records) within the
// inventory deadline. The tags found are storage[0 .. data.tagListSize - 1], each EPC once,
// also after a failed or stopped inventory (those decoded before). False only when the
// probe found no reader. *result, when given and the inventory ran, is its own result.
bool inventoryTags(InventoryData &data, TagRecord storage[InventoryRoom],
                   uint32_t probeTimeoutMs = 0, int *result = nullptr);

} // namespace reader
