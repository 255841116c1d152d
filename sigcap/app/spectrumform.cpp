/*
 * Keeps a running average of each channel's spectrum and draws it as one of four graphs on a
 * shared frequency axis. ProcessData receives a vector filled in the processor thread, folds it
 * into the channel's average through averageIn, and emits SpectrumTaken so the sender may reuse
 * the vector. SetupChannels shows or hides the graphs and respans the frequency keys, leaving the
 * averages as they are.
 */
#include "spectrumform.h"

#include "racecheck.h"
#include "ui_spectrumform.h"

#include <qcustomplot.h>

#include <cmath>

namespace {

// The sample rate the main form starts with, in MHz.
constexpr double kDefaultSampleRate = 53.0;

// NaN and minus infinity both become kFloorDb, and a level above the ceiling becomes 300 dB.
double boundedLevel(double level)
{
    if (std::isnan(level))
        return SpectrumForm::kFloorDb;
    return qBound(SpectrumForm::kFloorDb, level, SpectrumForm::kCeilingDb);
}

// Bin i sits at i times half the rate over kBins: at 53 MHz bin 0 is at 0 and each step is 26.5 /
// kBins MHz, so the last bin stays just below 26.5.
void spanFrequencies(QVector<double> &frequency, double sampleRate)
{
    const double half = sampleRate * 0.5;
    for (int i = 0; i < SpectrumForm::kBins; ++i)
        frequency[i] = i * half / SpectrumForm::kBins;
}

} // namespace

SpectrumForm::SpectrumForm(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::SpectrumForm>()), frequency(kBins)
{
    ui->setupUi(this);
    plot = ui->plotSpectrum;

    // Graphs are added in channel order, so graph(c) is channel c in averageIn and SetupChannels.
    const QColor colours[] = {Qt::blue, Qt::red, Qt::black, Qt::green};
    for (const QColor &colour : colours)
        plot->addGraph()->setPen(QPen(colour));

    plot->setInteraction(QCP::iRangeDrag, true);
    plot->axisRect()->setRangeDrag(Qt::Horizontal);
    plot->setInteraction(QCP::iRangeZoom, true);
    plot->axisRect()->setRangeZoom(Qt::Horizontal);

    spanFrequencies(frequency, kDefaultSampleRate);
    for (QVector<double> &average : spectrum)
        average = QVector<double>(kBins, 0.0);

    plot->xAxis->setRange(0, kDefaultSampleRate * 0.5);
    plot->yAxis->setRange(0, 100);
    plot->xAxis->setLabel(tr("Frequency, MHz"));
    plot->yAxis->setLabel(tr("Amplitude"));
}

SpectrumForm::~SpectrumForm() = default;

void SpectrumForm::ProcessData(QVector<double> *data, int channel)
{
    // Written in the processor thread before it was signalled here.
    racecheck::takeOver(data);
    averageIn(data, channel);
    emit SpectrumTaken(channel);
}

void SpectrumForm::averageIn(const QVector<double> *data, int channel)
{
    if (!data || data->size() < kBins || channel < 0 || channel >= int(spectrum.size()))
        return;
    // The main window keeps the factor at 1 or more; a smaller one must not divide by zero.
    const double factor = qMax(1, averageFactor);
    const double *latest = data->constData();
    double *average = spectrum[channel].data();
    for (int i = 0; i < kBins; ++i)
        average[i] += (boundedLevel(latest[i]) - average[i]) / factor;

    plot->graph(channel)->setData(frequency, spectrum[channel], true);
    plot->replot(QCustomPlot::rpRefreshHint);
}

void SpectrumForm::SetupChannels(double SampleRate, bool Ch1, bool Ch2, bool Ch3, bool Ch4)
{
    const bool shown[] = {Ch1, Ch2, Ch3, Ch4};
    for (int c = 0; c < 4; ++c)
        plot->graph(c)->setVisible(shown[c]);
    spanFrequencies(frequency, SampleRate);
    plot->xAxis->setRange(0, SampleRate * 0.5);
    plot->replot(QCustomPlot::rpRefreshHint);
}
