#pragma once

#include "readerblocks.h"

#include <cstddef>
#include <cstdint>

// The reader's commands: connecting, sending a command with its parameter block as one TLV
// item, and taking its reply (one frame, or for an inventory a stream of inventory-data
// frames and a final frame). Worker thread only.
namespace reader {

constexpr uint16_t CmdTuneChannel = 0x103;
constexpr uint16_t CmdGen2Inventory = 0x203;
constexpr uint16_t CmdGen2Select = 0x204;
constexpr uint16_t CmdGen2GenericCmd = 0x209;
constexpr uint16_t CmdInventoryStop = 0x301;
constexpr uint16_t CmdInventoryData = 0x302;

// Opens the port named by the Port parameter; the buffers must stay valid and in place
// until STUHFL_F_Disconnect. On success *device is the connection's port handle.
int STUHFL_F_Connect(int *device, uint8_t *transmitBuffer, uint16_t transmitSize,
                     uint8_t *receiveBuffer, uint16_t receiveSize);
int STUHFL_F_Disconnect();

// The TLV tag and value length of a command's parameter block; false for a command that
// goes without payload.
bool commandPayload(uint16_t command, uint8_t *tag, uint16_t *length);
// Whether the command is answered by an inventory stream.
bool isStreamCommand(uint16_t command);

// Sends the command; `parameters` must hold the command's block length (-7 otherwise).
int STUHFL_F_SendCmd(uint16_t command, const uint8_t *parameters, size_t size);
// Takes a single-frame reply: -3 for the reply to another command, or for a data reply
// whose item is missing, malformed or shorter than the command's block; else the reply's
// status. A data reply (tuning, generic command and the other data commands) is copied
// into `reply`, at most `size` bytes.
int STUHFL_F_ReceiveCmd(uint16_t command, uint8_t *reply, size_t size);
// Takes an inventory stream into `data`: -4 when the stream stops, with the tags decoded
// so far left in place; else the final frame's status.
//
// A reader may stream for as long as it likes, so a stream still running `deadlineMs` after
// the call began is ended by the host: at the first data frame past the deadline (decoded
// like the others) the stop (0x301) goes out, and what the reader still sends is read
// without being decoded until a frame that is no data frame, a receive that fails, or
// StopGraceMs after the stop. The result is then ReaderStoppedAtDeadline (or the failure
// of the stop's write).
constexpr uint32_t NoDeadline = UINT32_MAX;
constexpr uint32_t StopGraceMs = 1000;
int STUHFL_F_ReceiveCmd(uint16_t command, InventoryData *data, uint32_t deadlineMs = NoDeadline);
int executeCmd(uint16_t command, const uint8_t *parameters, size_t size, uint8_t *reply,
               size_t replySize);
int executeCmd(uint16_t command, const uint8_t *parameters, size_t size, InventoryData *data,
               uint32_t deadlineMs = NoDeadline);

// Decodes one inventory-data payload into `data`. Values longer than their place are cut
// to it; -3 for an item that runs past the payload. The records counted in tagListSize
// hold each EPC once: a tag reported again ends without taking a record (when the list is
// full, the repeat has already overwritten the last record, which is then given up).
int decodeInventoryFrame(const uint8_t *payload, size_t length, InventoryData &data,
                         bool slotInformationRequested);

// The commands and parameters this system uses.
int TuneChannel(TuneChannelBlock &block);
int Gen2_Inventory(const InventoryOption &option, InventoryData &data,
                   uint32_t deadlineMs = NoDeadline);
int Gen2_Select(const SelectBlock &block);
int Gen2_GenericCmd(GenericCmdBlock &block);
int Set_TxRxCfg(const TxRxCfg &value);
int Set_Gen2_InventoryCfg(const Gen2InventoryCfg &value);
int Set_Gen2_ProtocolCfg(const Gen2ProtocolCfg &value);
int Set_FreqLBT(const FreqLBT &value);
int Set_ChannelList(const ChannelList &value);
int Set_FreqHop(const FreqHop &value);
int Get_TxRxCfg(TxRxCfg &value);

} // namespace reader
