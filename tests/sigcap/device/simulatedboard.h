#pragma once

// Shared by the board device's tests: the simulated bus, and the device in its own thread.

#include "cy3device.h"
#include "simboard.h"

#include <QThread>

#include <memory>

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

// A board device in a thread of its own, as the program runs it. The thread ends, and the
// device with it, when this object goes.
class DeviceThread
{
public:
    DeviceThread() : device(new cy3device("SlaveFifoSync.img", nullptr))
    {
        device->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, device, &QObject::deleteLater);
        thread.start();
    }
    ~DeviceThread()
    {
        thread.quit();
        thread.wait();
    }
    DeviceThread(const DeviceThread &) = delete;
    DeviceThread &operator=(const DeviceThread &) = delete;

    cy3device *const device;

private:
    QThread thread;
};
