// The libusb backend on whatever bus this machine has (often none): listing and failures
// must be clean, and every path must carry the identity text the adapters look for.
#include "libusbbackend.h"

#include <QRegularExpression>
#include <QtTest>

class tst_libusbbackend : public QObject
{
    Q_OBJECT

private slots:
    void listing_pathsCarryLowerCaseIdentity();
    void open_outOfRange_failsWithNotFound();
    void statusText_namesEveryFailure();
};

void tst_libusbbackend::listing_pathsCarryLowerCaseIdentity()
{
    usb::LibusbBackend backend;
    const auto devices = backend.listDevices();
    if (backend.initStatus() != usb::Status::Ok)
        QVERIFY(devices.isEmpty());
    for (const auto &device : devices) {
        QVERIFY2(device.path.contains(usb::identityText(device.vendorId, device.productId)),
                 qPrintable(device.path));
        QVERIFY(device.path.contains(QRegularExpression("vid_[0-9a-f]{4}&pid_[0-9a-f]{4}")));
    }
}

void tst_libusbbackend::open_outOfRange_failsWithNotFound()
{
    usb::LibusbBackend backend;
    const int count = backend.listDevices().size();
    usb::Status status = usb::Status::Ok;
    QVERIFY(!backend.open(count + 100, &status));
    QVERIFY(status != usb::Status::Ok);
    QVERIFY(!backend.open(-1, &status));
    QVERIFY(status != usb::Status::Ok);
}

void tst_libusbbackend::statusText_namesEveryFailure()
{
    const usb::Status all[] = {usb::Status::Timeout, usb::Status::Stall, usb::Status::NoDevice,
                               usb::Status::NotFound, usb::Status::Access, usb::Status::Busy,
                               usb::Status::Overflow, usb::Status::InvalidParam,
                               usb::Status::NotSupported, usb::Status::Io, usb::Status::Other};
    QSet<QString> texts;
    for (auto status : all)
        texts.insert(usb::statusText(status));
    QCOMPARE(texts.size(), int(std::size(all)));
}

QTEST_GUILESS_MAIN(tst_libusbbackend)
#include "tst_libusbbackend.moc"
