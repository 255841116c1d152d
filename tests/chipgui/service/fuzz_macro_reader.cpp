// libFuzzer target for the macro-file reader: any bytes, read as a ".tmf" and as a ".txt" file,
// must give a play sequence or the reader's own refusal, never a crash, a hang or a read out
// of bounds.
#include "macro_reader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    for (const bool tmf : {true, false}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        macro_reader reader;
        if (tmf)
            reader.parseTmf(buffer);
        else
            reader.parseTxt(buffer);
        try {
            const QVector<macro_item> sequence = reader.commands();
            if (sequence.size() > macro_reader::maxIndex + 1 + reader.itemList().size())
                __builtin_trap();
        } catch (const Exception_macro_index &) {
        }
    }
    return 0;
}
