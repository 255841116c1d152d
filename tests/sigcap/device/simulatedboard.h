#pragma once

// Shared by the board device's tests: the simulated bus, and the device in its own thread.

#include "cy3device.h"
#include "simboard.h"

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

// Installs a simulated bus as the process-wide USB backend while it lives.
struct SimulatedBus
{
    SimulatedBus() : sim(std::make_shared<usb::sim::Backend>()), previous(usb::setBackend(sim))
    {
    }
    ~SimulatedBus() { usb::setBackend(previous); }
    SimulatedBus(const SimulatedBus &) = delete;
    SimulatedBus &operator=(const SimulatedBus &) = delete;

    std::shared_ptr<usb::sim::Backend> sim;
    std::shared_ptr<usb::Backend> previous;
};

// The device thread's side of DeviceThread: lives in that thread and tells the test thread,
// through a lock, how far the thread has got through its queue.
class DeviceProbe : public QObject
{
    Q_OBJECT
public:
    explicit DeviceProbe(cy3device *device) : device(device) {}

    int answers() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return count;
    }
    // Waits, for at most timeoutMs, until `expected` answers have come; then the result of
    // the last one.
    bool waitForAnswers(int expected, int timeoutMs, cy3device_err_t *result = nullptr) const
    {
        std::unique_lock<std::mutex> guard(lock);
        const bool arrived = answered.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                               [&] { return count >= expected; });
        if (arrived && result)
            *result = last;
        return arrived;
    }

public slots:
    void ping() { answer(CY3DEVICE_OK); }
    void openDevice() { answer(device->OpenDevice()); }

private:
    void answer(cy3device_err_t result)
    {
        std::lock_guard<std::mutex> guard(lock);
        ++count;
        last = result;
        answered.notify_all();
    }

    cy3device *const device;
    mutable std::mutex lock;
    mutable std::condition_variable answered;
    int count = 0;
    cy3device_err_t last = CY3DEVICE_OK;
};

// A board device in a thread of its own, as the program runs it. The thread ends, and the
// device with it, when this object goes.
//
// call() and open() wait for the device thread as the program's blocking invocations do,
// but the call and a probe behind it travel by name through the thread's queue and the
// answer comes back through the probe's lock. Qt's blocking connection would hand the
// arguments, the result and the wake-up over through a semaphore that the race checker
// cannot see (the distribution's Qt is not instrumented).
class DeviceThread
{
public:
    static constexpr int WaitMs = 30000;

    DeviceThread()
        : device(new cy3device("SlaveFifoSync.img", nullptr)), probe(new DeviceProbe(device))
    {
        device->moveToThread(&thread);
        probe->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, device, &QObject::deleteLater);
        QObject::connect(&thread, &QThread::finished, probe, &QObject::deleteLater);
        thread.start();
    }
    ~DeviceThread()
    {
        thread.quit();
        thread.wait();
    }
    DeviceThread(const DeviceThread &) = delete;
    DeviceThread &operator=(const DeviceThread &) = delete;

    // Runs the device's slot `slot` (no arguments) in its thread; false when it did not run
    // within WaitMs.
    bool call(const char *slot)
    {
        const int expected = probe->answers() + 1;
        return QMetaObject::invokeMethod(device, slot, Qt::QueuedConnection)
            && QMetaObject::invokeMethod(probe, "ping", Qt::QueuedConnection)
            && probe->waitForAnswers(expected, WaitMs);
    }
    // OpenDevice in the device's thread, and what it returned.
    cy3device_err_t open()
    {
        const int expected = probe->answers() + 1;
        cy3device_err_t result = CY3DEVICE_BAD_DEVICE;
        if (!QMetaObject::invokeMethod(probe, "openDevice", Qt::QueuedConnection)
            || !probe->waitForAnswers(expected, WaitMs, &result))
            return CY3DEVICE_BAD_DEVICE;
        return result;
    }

    cy3device *const device;

private:
    DeviceProbe *const probe;
    QThread thread;
};
