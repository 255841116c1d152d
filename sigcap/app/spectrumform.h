#pragma once

#include "spectrumtransform.h"

#include <QVector>
#include <QWidget>

#include <array>
#include <memory>

class QCustomPlot;
namespace Ui {
class SpectrumForm;
}

// The spectrum window: one plot with a graph per channel (CH1 blue, CH2 red, CH3 black,
// CH4 green), each showing a running average of the spectra the processor sends. Only the
// frequency axis can be dragged and wheel-zoomed; the amplitude axis stays at 0 to 100.
// Everything here runs in the GUI thread.
class SpectrumForm : public QWidget
{
    Q_OBJECT

public:
    explicit SpectrumForm(QWidget *parent = nullptr);
    ~SpectrumForm() override;
    SpectrumForm(const SpectrumForm &) = delete;
    SpectrumForm &operator=(const SpectrumForm &) = delete;

    // Bins shown per channel: those of the processor's transform.
    static constexpr int kBins = SpectrumTransform::kBins;
    // The averages stay within these levels (dB): a bin of zero power arrives as minus
    // infinity, and one such value would otherwise hold the bin's average there for good.
    static constexpr double kFloorDb = SpectrumTransform::kFloorDb;
    static constexpr double kCeilingDb = 300.0;

    // Divisor of the running average; 1 shows each spectrum as it comes. The main window
    // writes it from its average box before it calls SetupChannels.
    int averageFactor = 10;

signals:
    // ProcessData is done with the vector it was given for `channel`: the sender may write it
    // again. Emitted once for every call, also when the spectrum was refused.
    void SpectrumTaken(int channel);

public slots:
    // Averages in one spectrum of `channel` (0 to 3 for CH1 to CH4) and replots. The vector
    // stays the processor's and is only read, and only until SpectrumTaken says so.
    // A spectrum shorter than kBins, or a channel outside 0 to 3, changes nothing.
    void ProcessData(QVector<double> *data, int channel);
    // Shows the graphs of the ticked channels and spans the frequency axis (MHz) over half
    // the sample rate; the averages are kept, and each graph takes the new frequencies with
    // its next spectrum.
    void SetupChannels(double SampleRate, bool Ch1, bool Ch2, bool Ch3, bool Ch4);

private:
    void averageIn(const QVector<double> *data, int channel);

    std::unique_ptr<Ui::SpectrumForm> ui;
    QCustomPlot *plot = nullptr;
    // Frequency of each bin in MHz: the keys of all four graphs.
    QVector<double> frequency;
    std::array<QVector<double>, 4> spectrum;
};
