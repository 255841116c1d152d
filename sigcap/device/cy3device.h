#pragma once

#include "boardconnection.h"
#include "ratemeter.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Result of the board device's operations.
enum cy3device_err_t {
    CY3DEVICE_OK = 0,
    CY3DEVICE_DRV_NOT_IMPLEMENTED = -5,
    CY3DEVICE_USB_INIT_FAIL = -10,
    CY3DEVICE_NO_DEVICE_FOUND = -11,
    CY3DEVICE_BAD_DEVICE = -12,
    CY3DEVICE_FIRMWARE_FILE_IO_ERROR = -20,
    CY3DEVICE_FIRMWARE_FILE_CORRUPTED = -21,
    CY3DEVICE_ADDFIRMWARE_FILE_IO_ERROR = -25,
    CY3DEVICE_REG_WRITE_FAIL = -32,
    CY3DEVICE_FW_TOO_MANY_ERRORS = -33,
    CY3DEVICE_CTRL_TX_FAIL = -35,
    CY3DEVICE_XFER_START_FAIL = -37
};
Q_DECLARE_METATYPE(cy3device_err_t)

// The constant text of a code; "UNKNOWN ERROR" for a value without one of its own.
const char *cy3device_err_str(cy3device_err_t err);

// One data endpoint of the board's interface.
struct cy3device_ep_t
{
    int Attr = 0;        // 1 isochronous, 2 bulk, 3 interrupt
    bool In = false;
    int MaxPktSize = 0;
    int MaxBurst = 0;    // SuperSpeed companion's burst on a USB 3.0 device, else 0
    int Infce = 0;       // alternate setting
    int Addr = 0;
};

// The capture program's handle on the board's USB 3 controller: opens and checks it, lists
// its endpoints, sends its vendor requests and runs its sample stream: a ring of transfers
// kept in flight on the stream endpoint, every finished transfer handed on as blocks
// (RawData) with a limit on the bytes not yet consumed.
//
// Lives in the device thread; every slot and step runs there. The owner reaches it with
// queued invocations by slot name and must invoke CloseDevice before destroying it. Two
// things are shared with other threads: the count of pending bytes (addPendingBytes, under
// `mutex`) and the transfer-running flag (isTransferRunning, atomic).
class cy3device : public QObject
{
    Q_OBJECT

public:
    enum BoardRequest : quint8 {
        REQ_SPI_WRITE = 0xB3,
        REQ_SPI_READ = 0xB5,
        REQ_STREAM_START = 0x30,
        REQ_STREAM_STOP = 0x31,
        REQ_RESET = 0x32
    };

    static constexpr int CONTROL_TIMEOUT_MS = 1000;

    static constexpr int STREAM_ENDPOINT_INDEX = 0;
    static constexpr int STREAM_PACKETS_PER_XFER = 128;
    static constexpr int STREAM_QUEUE_DEPTH = 4;
    static constexpr int STREAM_TIMEOUT_MS = 1500;
    static constexpr unsigned long RESET_SETTLE_US = 500000;
    static constexpr int MAX_XFER_BYTES = 0x400000;
    static constexpr int MAX_QUEUE_DEPTH = 64;
    static constexpr unsigned char BUFFER_FILL = 0xEF;
    static constexpr int BANDWIDTH_PERIOD_MS = 2000;
    static constexpr int ABORT_WAIT_MS = 2000;
    static constexpr qint64 BACKLOG_LIMIT = 0x5DC00000;
    // Largest block that RawData carries: a transfer longer than this goes out as several
    // blocks, so that the processor, which collects up to 2 MiB before it works and keeps
    // room for 4 MiB, can always take a block.
    static constexpr int MAX_BLOCK_BYTES = 0x200000;

    cy3device(const char *firmwareName, QObject *parent);
    ~cy3device() override;

    // Copies record `index` of the endpoint list; does nothing for an index out of range.
    void getEndpoint(int index, int &Attr, bool &In, int &MaxPktSize, int &MaxBurst,
                     int &Infce, int &Addr) const;
    int endpointCount() const { return endpoints.size(); }

    // The stream's set-up (normally run by the start step): the endpoint record `index`,
    // packets per transfer, transfers in flight, wait for one transfer in milliseconds.
    cy3device_err_t startTransfer(int index, int packets, int queue, int timeout);

    // Packets per transfer after the sizing rules: at most MAX_XFER_BYTES per transfer in
    // whole multiples of 8 packets; isochronous endpoints at least 8 packets, in multiples
    // of 8, and at least 128 on a high-speed device.
    static int packetsForTransfer(int maxPacketSize, int packets, int attributes,
                                  bool superSpeed, bool highSpeed);

    // Adds n (negative for consumed bytes) to the count of bytes handed out and not yet
    // consumed. Any thread.
    void addPendingBytes(qint64 n);
    qint64 pendingByteCount() const;

    // True from a successful stream set-up until its transfers are drained. Any thread.
    bool isTransferRunning() const { return transferRunning.load(); }

    // Whether the last OpenDevice found the board held by another program: its open, or the
    // claim of its interface, was refused as busy. Such a board is there, unlike one that
    // OpenDevice did not find, though both give CY3DEVICE_BAD_DEVICE. Any thread.
    bool isBoardInUse() const { return boardInUse.load(); }

    // For tests: how blocks are allocated (nullptr: the block cannot be had).
    using BlockAllocator = std::function<QVector<unsigned char> *(int length)>;
    void setBlockAllocator(BlockAllocator allocator);

signals:
    void DebugMessage(QString Message);
    void StopTransfer();
    void ReportBandwidth(int BW);
    // One block, owned by the receiver from now on. A receiver in another thread calls
    // racecheck::takeOver(qdata) before it reads the block.
    void RawData(QVector<unsigned char> *qdata);

public slots:
    cy3device_err_t OpenDevice();
    void CloseDevice();
    cy3device_err_t WriteSPI(uchar Address, uchar Data);
    cy3device_err_t ReadSPI(uchar Address, unsigned char *Data);
    cy3device_err_t startStop(bool start);
    cy3device_err_t reset();
    void StartStream();
    void StopStream();

private:
    Q_INVOKABLE void transfer();
    Q_INVOKABLE void stopTransfer();
    Q_INVOKABLE void StartStreamQueue();
    Q_INVOKABLE void StopStreamQueue();

    cy3device_err_t scan();
    cy3device_err_t enumerateEndpoints();
    cy3device_err_t vendorRequest(const char *operation, const usb::ControlRequest &request,
                                  unsigned char *data, int length);
    cy3device_err_t refuseSetup(const char *line);
    // Cancels what is in flight, waits until the device has given every buffer back, frees
    // the ring; the stream's transfers are over.
    void abortTransfer();
    // Copies a finished transfer into blocks and hands them on.
    void dispatchData(const unsigned char *buffer, int length);
    void refuseBlock();
    void queueTransferStep();
    void endStream(const char *line, const QString &message);

    QString firmwareName;
    std::unique_ptr<BoardConnection> USBDevice;
    usb::EndpointInfo streamEndpoint;
    int packetsPerXfer = 0;
    int xferLength = 0;
    int queueSize = 0;
    int timeoutMs = 0;
    bool highSpeed = false;
    bool superSpeed = false;
    bool xferActive = false;
    cy3device_ep_t streamInfo;
    QVector<cy3device_ep_t> endpoints;
    QElapsedTimer rateClock;
    RateMeter rateTimer{BANDWIDTH_PERIOD_MS};
    // The queue slots: their buffers and the transfers in flight. Exists from a successful
    // set-up until the drain that ends the stream.
    std::unique_ptr<usb::InTransferRing> transfers;
    int queueIndex = 0;
    bool streamStarted = false;
    bool memoryWarned = false;
    // Guards pendingBytes only: the device thread adds, the processor thread subtracts.
    mutable std::mutex mutex;
    qint64 pendingBytes = 0;
    std::atomic<bool> transferRunning{false};
    std::atomic<bool> boardInUse{false};
    bool transferStepQueued = false;
    BlockAllocator allocateBlock;
};
