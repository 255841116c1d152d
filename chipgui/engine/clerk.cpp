/*
 * Holds the worker's adapter selection and the frame its commands share. setAdapter points the
 * register interface and a fresh terminal interface at the new adapter before closing the old one,
 * and an entry naming no kind drops all three. Each command opens a CommandScope whose outermost
 * instance takes the settings snapshot, and pauses run through workerPause, which watches the
 * interrupt flag between slices.
 */
#include "clerk.h"

#include "adapterkinds.h"
#include "exceptions.h"
#include "interface_api.h"
#include "regmapclass.h"
#include "terminal_api.h"
#include "transmitter.h"

#include <QElapsedTimer>
#include <QThread>

namespace {
// How often a pause looks at the interrupt flag.
constexpr qint64 pauseSliceMs = 10;
} // namespace

clerk::CommandScope::CommandScope(clerk &owner)
    : owner(owner)
{
    // Post-increment: only the outermost scope (depth 0 to 1) takes a snapshot, so a read-back
    // nested in a write keeps the write's settings; with no context the default snapshot is used.
    if (owner.commandDepth++ == 0) {
        owner.current = owner.context ? owner.context->snapshot() : ClerkContext::Snapshot();
        owner.transfer = TransferSettings::fromTable(owner.current.settings);
    }
}

clerk::CommandScope::~CommandScope()
{
    --owner.commandDepth;
}

clerk::clerk()
    : QObject(nullptr)
{
    qRegisterMetaType<FieldViews>("FieldViews");
}

clerk::~clerk()
{
    deselectAdapter();
}

void clerk::report_error(Exception_template exception, Interface_API *iface)
{
    emit error_mess(exception.getMessage());
    if (iface && iface->adapter)
        iface->adapter->close();
    emit percent_show(false);
}

void clerk::openAdapter(Interface_API *iface)
{
    if (!iface || !iface->adapter)
        throw Exception_device_enpty();
    if (!iface->adapter->open())
        throw Exception_unexpected_state();
}

void clerk::beginChipCommand()
{
    openAdapter(regInterface.get());
    emit percent_show(true);
    emit percent_up(1);
}

void clerk::deselectAdapter()
{
    // The interfaces are released first because they hold raw pointers into the adapter.
    regInterface.reset();
    terminal.reset();
    if (currentAdapter)
        currentAdapter->close();
    currentAdapter.reset();
}

bool clerk::setAdapter(QString name)
{
    // "FTDI" entries and names of no known kind select no adapter at all.
    std::unique_ptr<Transmitter> next = createAdapter(name);
    if (!next) {
        deselectAdapter();
        return true;
    }

    // After an empty selection the register interface is gone: make a new one rather than
    // pointing a released one at the new adapter.
    if (!regInterface) {
        regInterface = std::make_unique<Interface_API_Device>();
        // Direct, so the call runs in the caller's thread and its pointer result reaches the
        // interface; a queued connection gives no return value.
        connect(regInterface.get(), &Interface_API::GET_REG_MAP, this, &clerk::GET_REG_MAP,
                Qt::DirectConnection);
    }
    regInterface->adapter = next.get();

    auto nextTerminal = std::make_unique<Terminal_API>();
    nextTerminal->adapter = next.get();
    connect(nextTerminal.get(), &Interface_API::TERMINAL_ANSWER, this, &clerk::TERMINAL_ANSWER);
    connect(next.get(), &Transmitter::WRITE_LOG, this, &clerk::WRITE_LOG);

    // The old adapter stays alive until the new adapter and terminal are in place, and is closed
    // only then.
    std::unique_ptr<Transmitter> previous = std::move(currentAdapter);
    currentAdapter = std::move(next);
    terminal = std::move(nextTerminal);
    if (previous)
        previous->close();
    return true;
}

void clerk::search_devices()
{
    // Entries of every kind, joined by '$' into one string.
    emit set_devices(Transmitter::listAllDevices().join(QLatin1Char('$')));
}

void clerk::SEND_REQUEST(QString request, int time)
{
    CommandScope scope(*this);
    try {
        openAdapter(terminal.get());
        // A one-byte scratch buffer gives the transaction a valid data pointer.
        unsigned char scratch = 0;
        unsigned char *data = &scratch;
        if (!terminal->transaction(1, 1, 1, &data, 1, request))
            throw Exception_write_failed();
        // A negative pause is none: it must not turn into an endless unsigned one.
        if (time > 0)
            workerPause(time);
        terminal->adapter->close();
    } catch (const Exception_template &thrown) {
        report_error(thrown, terminal.get());
    }
}

bool clerk::workerPause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (interrupt)
            return false;
        // With ms = 25 the loop sleeps 10, 10 and 5 ms and then returns true; the flag is checked
        // before each slice, so an interrupt is seen within about 10 ms.
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, pauseSliceMs)));
    }
}

unsigned char *clerk::GET_REG_MAP(QString regMapName, bool RW)
{
    RegMapClass *map = maps.value(regMapName, nullptr);
    if (!map)
        return nullptr;
    // RW true gives the read buffer rd, false the write buffer wr; an unknown name gives nullptr.
    return RW ? map->rd : map->wr;
}

void clerk::setPath(QString filePath)
{
    path = filePath;
}

void clerk::setFieldViews(FieldViews views)
{
    fieldViews = views;
}

void clerk::ICFILE() {}

bool clerk::GUIIC_block(RegMapClass *Map, float mapCntr)
{
    Q_UNUSED(Map)
    Q_UNUSED(mapCntr)
    return true;
}

void clerk::DeviceTransfer(QString &message)
{
    Q_UNUSED(message)
}
