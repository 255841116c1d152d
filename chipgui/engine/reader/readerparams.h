#pragma once

#include <cstddef>
#include <cstdint>

// The reader's parameters. The identifier's top byte is the class: 0x01 parameters the host
// keeps (port, baud rate, time-outs, DTR, RTS), 0x02 parameters the reader keeps, which
// travel in parameter frames (set 0x101, get 0x100) as TLV items of fixed length.
//
// A value pointer addresses the parameter's value: the port path as a NUL-terminated text
// (PortPathRoom bytes when reading it back), a uint32_t for the baud rate and the time-outs,
// a uint8_t for DTR and RTS, and for a reader parameter its whole value block.
namespace reader {

constexpr uint32_t ParamPort = 0x1000001;
constexpr uint32_t ParamBaudRate = 0x1000002;
constexpr uint32_t ParamRdTimeout = 0x1000003;
constexpr uint32_t ParamWdTimeout = 0x1000004;
constexpr uint32_t ParamDtr = 0x1000005;
constexpr uint32_t ParamRts = 0x1000006;

constexpr uint32_t ParamTxRxCfg = 0x200001b;
constexpr uint32_t ParamChannelList = 0x200001d;
constexpr uint32_t ParamFreqHop = 0x2000018;
constexpr uint32_t ParamFreqLBT = 0x2000019;
constexpr uint32_t ParamGen2ProtocolCfg = 0x2000020;
constexpr uint32_t ParamGen2InventoryCfg = 0x2000021;

constexpr uint16_t CmdGetParam = 0x100;
constexpr uint16_t CmdSetParam = 0x101;

constexpr uint32_t DefaultBaudRate = 3000000;
// Room of the port path, its terminating NUL included: a longer path is refused, not cut.
constexpr size_t PortPathRoom = 64;

// A reader parameter's TLV tag and value length; false for an identifier no row names.
bool readerParameter(uint32_t id, uint8_t *tag, uint16_t *length);

// Host parameters take effect at once and give 0, even when the open port refused them (a
// time-out then keeps its previous value). Reader parameters go out in one frame; with
// nothing connected nothing is sent and the result is 0. -7 for an identifier of another
// class or one that no table row names, and for a port path that does not fit.
int STUHFL_F_SetMultipleParams(uint32_t count, const uint32_t *ids, const void *const *values);
int STUHFL_F_GetMultipleParams(uint32_t count, const uint32_t *ids, void *const *values);
int setParam(uint32_t id, const void *value);
int getParam(uint32_t id, void *value);

// Decodes a get-parameter reply payload into the values, in the order of `ids`: a value
// whose length no longer remains is left unchanged. -3 for an item that runs past the
// payload.
int decodeParamReply(const uint8_t *payload, uint16_t length, uint32_t count,
                     const uint32_t *ids, void *const *values);

} // namespace reader
