// Replies of the Atmel USB adapter as a hostile or broken adapter could send them: the
// simulated adapter answers each packet with the next reply of the input, and the reply
// goes through the adapter into the register transactions and the raw terminal, which read
// it into map buffers of their exact sizes, so that the sanitizers see any read or write
// past one.
//
// Input: a flags byte (bit 0: also read the indirect map, whose reads pause 10 ms an entry),
// then replies one after the other, each a byte n followed by n + 1 bytes (a device sends no
// empty reply: the adapter would wait out its time-out); once the input is used up every
// packet is answered with one zero byte.
#include "interface_api.h"
#include "simboard.h"
#include "terminal_api.h"
#include "transmitter_atmel.h"
#include "usbbackend.h"

#include <QLoggingCategory>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Script
{
    const uint8_t *data = nullptr;
    size_t left = 0;

    QByteArray next()
    {
        if (left < 2)
            return QByteArray(1, '\0');
        size_t length = size_t(data[0]) + 1;
        ++data;
        --left;
        if (length > left)
            length = left;
        const QByteArray reply(reinterpret_cast<const char *>(data), int(length));
        data += length;
        left -= length;
        return reply;
    }
};

struct Bench
{
    std::shared_ptr<usb::sim::Backend> sim = std::make_shared<usb::sim::Backend>();
    Script script;

    Bench()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("qz.*.debug=false"));
        usb::setBackend(sim);
        const int position = sim->addAtmelAdapter(1, 3);
        sim->firmware(position)->setResponder(
            [this](const QByteArray &) { return script.next(); });
    }
};

Bench &bench()
{
    static Bench shared;
    return shared;
}

// A read of `count` registers of a map of exactly `size` bytes, from `start`.
void readInto(Interface_API &api, int kind, int start, int count, int size)
{
    std::vector<unsigned char> buffer(size_t(size), 0xEE);
    unsigned char *data = buffer.data();
    QString text = QStringLiteral("QZ7324v2");
    api.transaction(1, kind, start, &data, count, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    Bench &shared = bench();
    shared.script = {data + 1, size - 1};
    shared.sim->clearRecords();

    Transmitter_atmel adapter({QStringLiteral("Atmel: 0103")});
    if (!adapter.open())
        return 0;
    Interface_API_Device registers;
    registers.adapter = &adapter;
    readInto(registers, 'A', 0, 1, 1);
    readInto(registers, 'A', 3, 25, 28);
    readInto(registers, 'A', 0, 11, 11);
    if (flags & 1) {
        readInto(registers, 'D', 0, 4, 4);
        readInto(registers, 'D', 1, 4, 4);
    }

    Terminal_API terminal;
    terminal.adapter = &adapter;
    unsigned char scratch = 0;
    unsigned char *one = &scratch;
    QString hexRequest = QStringLiteral("15 02 81 FF");
    terminal.transaction(1, 1, 1, &one, 1, hexRequest);
    QString textRequest = QStringLiteral("status");
    terminal.transaction(1, 1, 1, &one, 1, textRequest);

    char raw[4] = {0x15, 0x02, char(0x81), char(0xFF)};
    int rawLength = 2;
    adapter.transferBytes(raw, 4, raw, &rawLength);
    adapter.close();
    return 0;
}
