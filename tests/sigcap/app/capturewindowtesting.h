#pragma once

// Shared by the capture window's tests: the window on a simulated bus, its widgets by object
// name, the lines of its message list and the state of its device buttons.

#include "cy3device.h"
#include "dataprocessor.h"
#include "mainwindow.h"
#include "simulatedboard.h"
#include "spectrumform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTcpServer>

#include <memory>

// A TCP port that was free a moment ago, for the window's port box (which has no "any port").
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// A capture window on a bus of its own; `board` is the simulated board's place on the bus, or
// -1 when the test attaches none. The window goes before the bus.
struct CaptureWindow
{
    explicit CaptureWindow(bool withBoard = true)
        : board(withBoard ? bus.sim->addBoard() : -1), window(std::make_unique<MainWindow>())
    {
    }

    template <typename T>
    T *widget(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return widget<QPushButton>(name); }
    QCheckBox *box(const char *name) const { return widget<QCheckBox>(name); }
    QCheckBox *channel(int c) const
    {
        return widget<QCheckBox>(qPrintable(QStringLiteral("checkChannel%1").arg(c + 1)));
    }
    void click(const char *name) const { widget<QAbstractButton>(name)->click(); }

    QStringList lines() const
    {
        QStringList texts;
        const QListWidget *list = widget<QListWidget>("listDebug");
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    bool said(const QString &line) const { return lines().contains(line); }
    // The lines from the first one that starts with `prefix` on.
    QStringList linesFrom(const QString &prefix) const
    {
        const QStringList all = lines();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].startsWith(prefix))
                return all.mid(i);
        return {};
    }

    // Open, Close, Read ID, Start, Stop: '+' enabled, '-' disabled.
    QString deviceButtons() const
    {
        QString state;
        for (const char *name : {"buttonOpenDevice", "buttonCloseDevice", "buttonReadID",
                                 "buttonStartStream", "buttonStopStream"})
            state += button(name)->isEnabled() ? QLatin1Char('+') : QLatin1Char('-');
        return state;
    }
    // Dump button, TCP button, port box, format box, CH1 to CH4, as above.
    QString outputControls() const
    {
        QString state;
        for (QWidget *w : {static_cast<QWidget *>(button("buttonFileDump")),
                           static_cast<QWidget *>(button("buttonFileStream")),
                           static_cast<QWidget *>(widget<QSpinBox>("spinBoxPort")),
                           static_cast<QWidget *>(widget<QComboBox>("comboBoxFormat")),
                           static_cast<QWidget *>(channel(0)), static_cast<QWidget *>(channel(1)),
                           static_cast<QWidget *>(channel(2)), static_cast<QWidget *>(channel(3))})
            state += w->isEnabled() ? QLatin1Char('+') : QLatin1Char('-');
        return state;
    }
    // CH1 to CH4 ticked: '1', or not: '0'.
    QString ticks() const
    {
        QString state;
        for (int c = 0; c < 4; ++c)
            state += channel(c)->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
        return state;
    }
    void setTicks(const QString &state) const
    {
        for (int c = 0; c < 4; ++c)
            channel(c)->setChecked(state[c] == QLatin1Char('1'));
    }

    // The board sends no faster than the program takes its stream in: no more than two
    // collections wait for the processor. Every block reaches the processor through the
    // window's events, so a stream the machine cannot keep up with would hold back the
    // window, and the test with it, for ever.
    void paceStreamByProcessor() const
    {
        const cy3device *device = window->boardDevice();
        bus.sim->setStreamGate(
            board,
            [device] { return device->pendingByteCount() < 2 * DataProcessor::PROCESS_BLOCK; },
            cy3device::STREAM_TIMEOUT_MS / 3);
    }

    SimulatedBus bus;
    const int board;
    std::unique_ptr<MainWindow> window;
};
