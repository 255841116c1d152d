// libFuzzer target over the processor's collection of blocks: blocks of any sizes, up to three
// passes long, the large ones cut at the pass mark, with the level statistics reading every
// pass. The passes are made small (setPassSize) so that an input runs many of them in well
// under a millisecond; the cut works the same at any pass size.
#include "dataprocessor.h"
#include "sampleformats.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

// data = [pass size][blocks: fill byte, size low, size high]..., 32 blocks at most.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static DataProcessor processor([](qint64) {});
    static bool set = [] {
        processor.enableFillCalc(true, ADC_2BIT);
        return true;
    }();
    (void)set;
    if (size == 0)
        return 0;
    const int passSize = 4 + 8 * data[0];
    processor.setPassSize(passSize);
    const auto before = processor.counters();
    qint64 total = 0;
    for (size_t i = 1; i + 2 < size && i < 1 + 3 * 32; i += 3) {
        const int blockSize = (data[i + 1] | data[i + 2] << 8) % (3 * passSize + 1);
        total += blockSize;
        processor.ProcessData(new QVector<unsigned char>(blockSize, data[i]));
    }
    const auto after = processor.counters();
    check(after.bytesTaken - before.bytesTaken == total);
    // Every pass saw at least a pass and at most the collection's capacity; what is left
    // waits for the next block and is less than a pass.
    const qint64 passes = after.passesRun - before.passesRun;
    check(passes * passSize <= total);
    check(total - passes * 2 * passSize < passSize);
    return 0;
}
