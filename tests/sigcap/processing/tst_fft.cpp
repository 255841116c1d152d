/*
 * Checks the FFT against two references and the spectrum pass built on it. byDefinition sums the
 * transform term by term in long double, and byButterflies runs FftBitReverse and then
 * FftButterflies. The butterflies are checked against the sum first, then FftForward is checked
 * against the butterflies, so each level rests on the one below it. The small hand-worked cases
 * fix the sign of the exponent. SpectrumTransform::powerSpectrum is compared in decibels with a
 * windowed butterfly pass, and zero power must give its floor value.
 */
#include "fft.h"
#include "processingtesting.h"
#include "spectrumtransform.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <vector>

using namespace testing;

namespace {

using Signal = std::vector<FftComplex>;

} // namespace

// The macro has to sit at global scope, outside the anonymous namespace, so that Signal can be a
// QTest data column.
Q_DECLARE_METATYPE(Signal)

namespace {

// The same seed always gives the same signal, with each real and imaginary part drawn from [-1,
// 1).
Signal randomSignal(unsigned n, quint32 seed)
{
    QRandomGenerator gen(seed);
    Signal x(n);
    for (auto &v : x)
        v = {gen.generateDouble() * 2 - 1, gen.generateDouble() * 2 - 1};
    return x;
}

// The transform as the butterflies define it.
Signal byButterflies(const Signal &in)
{
    Signal out(in.size());
    FftBitReverse(in.data(), out.data(), unsigned(in.size()));
    FftButterflies(out.data(), unsigned(in.size()));
    return out;
}

// The sum that defines the transform, term by term.
Signal byDefinition(const Signal &in)
{
    const size_t n = in.size();
    Signal out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (size_t m = 0; m < n; ++m) {
            // Reducing m*k modulo n keeps the angle within one turn, so it stays precise for large
            // n. For example, with n = 512 and m = k = 511, the product 261121 reduces to 1, which
            // gives the angle -2π/512.
            const long double angle = -2.0L * M_PIl * (long double)((m * k) % n) / n;
            sum += std::complex<long double>(in[m].re, in[m].im) * std::polar(1.0L, angle);
        }
        out[k] = {double(sum.real()), double(sum.imag())};
    }
    return out;
}

// Largest difference of two transforms relative to the largest bin of the expected one.
double relativeError(const Signal &actual, const Signal &expected)
{
    // Scaling by the largest expected bin keeps one tolerance usable for every length and seed.
    double diff = 0, scale = 0;
    for (size_t k = 0; k < actual.size(); ++k) {
        diff = std::max(diff, std::hypot(actual[k].re - expected[k].re, actual[k].im - expected[k].im));
        scale = std::max(scale, std::hypot(expected[k].re, expected[k].im));
    }
    return diff / scale;
}

// The values to 12 decimals: the butterflies' twiddles carry rounding of a few 1e-16.
QString text(const Signal &x)
{
    // Adding 0.0 turns -0 into +0, so a rounded zero always prints as 0 and never as -0.
    const auto rounded = [](double v) { return std::round(v * 1e12) / 1e12 + 0.0; };
    QStringList parts;
    for (const auto &v : x)
        parts << QStringLiteral("(%1,%2)").arg(rounded(v.re)).arg(rounded(v.im));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class tst_Fft : public QObject
{
    Q_OBJECT
private slots:
    void forward_refusesBadArgumentsAndLeavesOutput_data();
    void forward_refusesBadArgumentsAndLeavesOutput();
    void forward_smallTransformsFixTheSignOfTheExponent_data();
    void forward_smallTransformsFixTheSignOfTheExponent();
    void butterflies_matchTheDefiningSum_data();
    void butterflies_matchTheDefiningSum();
    void forward_matchesTheButterfliesOnRandomInput_data();
    void forward_matchesTheButterfliesOnRandomInput();
    void forward_leavesItsInputAndWorksInPlace();
    void spectrum_binsEqualTheDefinedPassWithinANanodecibel();
    void spectrum_allPlusOneGivesBinZeroOfTheWindowSum();
    void spectrum_zeroPowerBinsGetTheFloorNotMinusInfinity();
};

void tst_Fft::forward_refusesBadArgumentsAndLeavesOutput_data()
{
    QTest::addColumn<unsigned>("n");
    QTest::addColumn<bool>("nullIn");
    QTest::addColumn<bool>("nullOut");
    // Each row has one fault: a length that is not a power of two (65535, 6), a zero length, or a
    // null pointer.
    QTest::newRow("n = 65535") << 65535u << false << false;
    QTest::newRow("n = 0") << 0u << false << false;
    QTest::newRow("n = 6") << 6u << false << false;
    QTest::newRow("null input") << 8u << true << false;
    QTest::newRow("null output") << 8u << false << true;
}

void tst_Fft::forward_refusesBadArgumentsAndLeavesOutput()
{
    QFETCH(unsigned, n);
    QFETCH(bool, nullIn);
    QFETCH(bool, nullOut);
    const Signal in = randomSignal(65536, 1);
    // The output is prefilled with (7,-7) so that any write by a refused call shows up in the
    // check below.
    Signal out(65536, FftComplex{7, -7});
    QVERIFY(!FftForward(nullIn ? nullptr : in.data(), nullOut ? nullptr : out.data(), n));
    for (const auto &v : out)
        QVERIFY(v.re == 7 && v.im == -7);
}

void tst_Fft::forward_smallTransformsFixTheSignOfTheExponent_data()
{
    QTest::addColumn<Signal>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("n = 1 copies") << Signal{{2.5, -1}} << "(2.5,-1)";
    // The sums are (3+1, 1+2) = (4,3) and (3-1, 1-2) = (2,-1).
    QTest::newRow("n = 2 sum and difference") << Signal{{3, 1}, {1, 2}} << "(4,3) (2,-1)";
    // An impulse at 1 gives X[k] = e^(-2πik/4), which is 1, -i, -1, i. A transform with a positive
    // exponent would put (0,1) at k = 1 instead.
    QTest::newRow("n = 4 impulse at 1") << Signal{{0, 0}, {1, 0}, {0, 0}, {0, 0}} << "(1,0) (0,-1) (-1,0) (0,1)";
}

void tst_Fft::forward_smallTransformsFixTheSignOfTheExponent()
{
    QFETCH(Signal, in);
    QFETCH(QString, out);
    Signal result(in.size());
    QVERIFY(FftForward(in.data(), result.data(), unsigned(in.size())));
    QCOMPARE(text(result), out);
    QCOMPARE(text(byButterflies(in)), out);
}

void tst_Fft::butterflies_matchTheDefiningSum_data()
{
    QTest::addColumn<unsigned>("n");
    for (unsigned n : {1u, 2u, 8u, 64u, 512u})
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

void tst_Fft::butterflies_matchTheDefiningSum()
{
    QFETCH(unsigned, n);
    const Signal in = randomSignal(n, n);
    // The reference sum is exact to long double, so only the butterflies' rounding remains, and it
    // must stay below 1e-13 of the largest bin.
    QVERIFY(relativeError(byButterflies(in), byDefinition(in)) < 1e-13);
}

void tst_Fft::forward_matchesTheButterfliesOnRandomInput_data()
{
    QTest::addColumn<unsigned>("n");
    for (unsigned n : {16u, 1024u, 65536u})
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

void tst_Fft::forward_matchesTheButterfliesOnRandomInput()
{
    QFETCH(unsigned, n);
    const Signal in = randomSignal(n, 3 * n);
    Signal out(n);
    QVERIFY(FftForward(in.data(), out.data(), n));
    const Signal expected = byButterflies(in);
    QVERIFY(relativeError(out, expected) < 1e-9);
    // Bin by bin as well, wherever a bin is not close to zero.
    for (unsigned k = 0; k < n; ++k) {
        const double magnitude = std::hypot(expected[k].re, expected[k].im);
        const double diff = std::hypot(out[k].re - expected[k].re, out[k].im - expected[k].im);
        // Bins under 1e-3 in magnitude are exempt, because there a relative bound of 1e-9 would be
        // tighter than the rounding the whole transform carries.
        QVERIFY2(diff <= 1e-9 * magnitude || magnitude < 1e-3, qPrintable(QString::number(k)));
    }
}

void tst_Fft::forward_leavesItsInputAndWorksInPlace()
{
    const Signal in = randomSignal(4096, 11);
    Signal copy = in;
    Signal out(in.size());
    // The input is passed as a copy so the next line can show that the call left the input
    // unchanged.
    QVERIFY(FftForward(copy.data(), out.data(), 4096));
    QCOMPARE(text(copy), text(in));
    // Unaligned arrays (one complex value into the allocation) transform the same.
    Signal shifted(in.size() + 1);
    std::copy(in.begin(), in.end(), shifted.begin() + 1);
    Signal shiftedOut(in.size() + 1);
    QVERIFY(FftForward(shifted.data() + 1, shiftedOut.data() + 1, 4096));
    QVERIFY(relativeError(Signal(shiftedOut.begin() + 1, shiftedOut.end()), out) < 1e-15);
    // Here the input and output are the same array, and the result must match the out-of-place
    // one.
    QVERIFY(FftForward(copy.data(), copy.data(), 4096));
    QVERIFY(relativeError(copy, out) < 1e-15);
}

void tst_Fft::spectrum_binsEqualTheDefinedPassWithinANanodecibel()
{
    // The pass as defined: complex input (level x window, 0), the butterflies, 10 log10 of the
    // power of bins 0..32767.
    const QByteArray bytes = randomBytes(FFT_SIZE, 21);
    SpectrumTransform transform;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        const auto &levels = levelsOfChannel(ADC_2BIT, channel);
        Signal in(FFT_SIZE);
        for (unsigned i = 0; i < FFT_SIZE; ++i)
            in[i] = {levels[uchar(bytes[int(i)])] * (0.5 - 0.5 * std::cos(2 * M_PI * i / 65535)), 0};
        const Signal expected = byButterflies(in);
        std::vector<double> db(SpectrumTransform::kBins);
        // The raw bytes go in directly, and powerSpectrum maps each one through the same levels
        // table as the reference above.
        transform.powerSpectrum(reinterpret_cast<const uint8_t *>(bytes.constData()), levels, db.data());
        for (int k = 0; k < SpectrumTransform::kBins; ++k) {
            // The reference power is converted to decibels, and each bin must agree with it to
            // within 1e-9 dB.
            const double want = 10 * std::log10(expected[k].re * expected[k].re + expected[k].im * expected[k].im);
            QVERIFY2(std::abs(db[k] - want) < 1e-9, qPrintable(QStringLiteral("bin %1: %2 dB, want %3")
                                                                   .arg(k).arg(db[k], 0, 'g', 17).arg(want, 0, 'g', 17)));
        }
    }
}

void tst_Fft::spectrum_allPlusOneGivesBinZeroOfTheWindowSum()
{
    const QByteArray zeros(FFT_SIZE, '\0');
    SpectrumTransform transform;
    std::vector<double> db(SpectrumTransform::kBins);
    transform.powerSpectrum(reinterpret_cast<const uint8_t *>(zeros.constData()), levelsOfChannel(ADC_2BIT, 0),
                            db.data());
    // With every sample at level +1, bin 0 is the sum of the window. The cosines over one full
    // turn sum to 1, so the window sums to 0.5·65536 - 0.5 = 32767.5. Its power is 32767.5², and
    // 20·log10 of 32767.5 is about 90.309 dB.
    QVERIFY(std::abs(db[0] - 20 * std::log10(32767.5)) < 1e-9);
    QVERIFY(std::abs(db[0] - 90.309) < 0.001);
    QCOMPARE(transform.window()[0], 0.0);
    QCOMPARE(transform.window()[FFT_SIZE - 1], 0.0);
}

void tst_Fft::spectrum_zeroPowerBinsGetTheFloorNotMinusInfinity()
{
    // 0x00 in the 4-bit layout is level 0 on both channels: every bin has zero power.
    const QByteArray zeros(FFT_SIZE, '\0');
    SpectrumTransform transform;
    // The bins are prefilled with 1.0 so that any bin left unwritten fails the floor check.
    std::vector<double> db(SpectrumTransform::kBins, 1.0);
    transform.powerSpectrum(reinterpret_cast<const uint8_t *>(zeros.constData()), levelsOfChannel(ADC_4BIT, 0),
                            db.data());
    // Each bin must be exactly the floor, since log10 of zero power would give minus infinity.
    for (double v : db)
        QCOMPARE(v, SpectrumTransform::kFloorDb);
}

QTEST_GUILESS_MAIN(tst_Fft)
#include "tst_fft.moc"
