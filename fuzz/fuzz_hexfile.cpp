// libFuzzer target for the two readers of configuration files: any bytes, loaded for the
// forms (read, checked, stored with either byte order) and read to be played to the chip,
// must give values or the readers' own refusal, never a crash, a hang, a write outside a map
// or a played line whose bytes do not fit its register.
#include "exceptions.h"
#include "hexfile.h"
#include "regmapclass.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

struct Maps
{
    RegMapClass main{QStringLiteral("QZ7324v2"), 0, 8, 128};
    RegMapClass numSel{QStringLiteral("NumSelQZ7324"), 1, 16, 8};
    RegMapClass wide{QStringLiteral("Wv32"), 2, 32, 16};
    QMap<QString, RegMapClass *> byName{{main.name, &main}, {numSel.name, &numSel}, {wide.name, &wide}};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Maps maps;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));

    QBuffer forms;
    forms.setData(bytes);
    forms.open(QIODevice::ReadOnly | QIODevice::Text);
    try {
        const HexFormValues values = readHexForForms(forms);
        checkHexForForms(values, maps.byName);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            for (const bool fileInversion : {false, true})
                storeHexMapValues(maps.byName.value(it.key()), it.value(), fileInversion);
    } catch (const Exception_template &) {
    }

    QBuffer chip;
    chip.setData(bytes);
    chip.open(QIODevice::ReadOnly | QIODevice::Text);
    try {
        const HexPlay play = readHexForChip(chip, maps.byName);
        for (auto it = play.cbegin(); it != play.cend(); ++it) {
            const RegMapClass *map = maps.byName.value(it.key());
            if (!map)
                __builtin_trap();
            for (const int ms : it.value().leadingPauses)
                if (ms < 0)
                    __builtin_trap();
            for (const HexPlayLine &line : it.value().lines) {
                if (line.bytes.size() != map->width / 8)
                    __builtin_trap();
                for (const int ms : line.pauses)
                    if (ms < 0)
                        __builtin_trap();
            }
        }
    } catch (const Exception_template &) {
    }
    return 0;
}
