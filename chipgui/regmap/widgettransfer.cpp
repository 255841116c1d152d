// The value transfer between a field's bound widget and the map's register bits.
#include "mygroupbox.h"
#include "mylabel.h"
#include "regmapclass.h"
#include "regtablemodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <vector>

namespace {

enum class Kind {
    CheckBox,
    RadioButton,
    ComboBox,
    Slider,
    SpinBox,
    DoubleSpinBox,
    GroupBox,
    Label,
    LineEdit,
    Other
};

// By exact class name: a subclass of a known widget is not taken for it.
Kind kindOf(const QWidget *widget)
{
    if (!widget)
        return Kind::Other;
    static const std::pair<const char *, Kind> names[] = {
        {"QCheckBox", Kind::CheckBox},  {"QRadioButton", Kind::RadioButton},
        {"QComboBox", Kind::ComboBox},  {"QSlider", Kind::Slider},
        {"QSpinBox", Kind::SpinBox},    {"QDoubleSpinBox", Kind::DoubleSpinBox},
        {"MyGroupBox", Kind::GroupBox}, {"MyLabel", Kind::Label},
        {"QLineEdit", Kind::LineEdit},
    };
    const QLatin1String className(widget->metaObject()->className());
    for (const auto &entry : names)
        if (className == QLatin1String(entry.first))
            return entry.second;
    return Kind::Other;
}

quint64 fieldMask(int width)
{
    return width >= 64 ? ~quint64(0) : (quint64(1) << qMax(0, width)) - 1;
}

// An inverted 1-bit field is the logical negation; a wider one is complemented within its
// width, so that an inverted number still round-trips.
unsigned int invert(unsigned int value, int width)
{
    if (width <= 1)
        return value == 0 ? 1u : 0u;
    return static_cast<unsigned int>(~quint64(value) & fieldMask(width));
}

// Visits the field's bits from the value's bit 0 upward: f(bit index in the map, weight of
// that bit in the value). Only pieces that have both a position and a width are walked,
// and bits beyond the map are skipped without being read or written.
template <typename F> void forEachFieldBit(const part &field, int bitCount, F f)
{
    quint64 weight = 0;
    for (std::size_t k = field.pieceCount(); k-- > 0;) {
        const quint64 first = field.bits[k];
        const quint64 width = field.widths[k];
        const quint64 end = first + width; // one past the piece's last bit
        // Skip the part of the piece that lies beyond the map in one go.
        quint64 i = end > quint64(bitCount) ? end - quint64(bitCount) : 0;
        weight += qMin(i, width);
        for (; i < width; ++i, ++weight)
            f(int(end - 1 - i), weight);
    }
}

void refreshBits(const RegMapClass *map, const std::vector<int> &bits)
{
    for (int b : bits)
        RegTableModel::refreshMapBit(map, b);
}

} // namespace

int RegMapClass::readWidget(const QString &fieldName)
{
    const part *field = fields.value(fieldName);
    if (!field)
        return 0;
    QWidget *widget = field->widget;
    int value = 0;
    switch (kindOf(widget)) {
    case Kind::CheckBox:
    case Kind::RadioButton:
        value = static_cast<QAbstractButton *>(widget)->isChecked() ? 1 : 0;
        break;
    case Kind::ComboBox:
        value = static_cast<QComboBox *>(widget)->currentIndex();
        break;
    case Kind::Slider:
        value = static_cast<QSlider *>(widget)->value();
        break;
    case Kind::SpinBox: {
        auto *spin = static_cast<QSpinBox *>(widget);
        value = spin->value();
        // 2^width in 64 bits: a 32-bit field holds every value, a negative one clamps.
        const quint64 limit = quint64(1) << qBound(0, field->width, 63);
        if (quint64(quint32(value)) >= limit) {
            value = int(quint32(limit - 1));
            spin->setValue(value); // raises the spin box's own change signal; no lock is held
        }
        break;
    }
    case Kind::DoubleSpinBox:
        value = int(static_cast<QDoubleSpinBox *>(widget)->value());
        break;
    case Kind::GroupBox:
        value = static_cast<MyGroupBox *>(widget)->value();
        break;
    case Kind::Label:
        value = static_cast<MyLabel *>(widget)->getVal();
        break;
    case Kind::LineEdit:
    case Kind::Other:
        break;
    }
    if (field->inverted)
        value = int(invert(unsigned(value), field->width));
    return value;
}

int RegMapClass::updateBits(const QString &fieldName)
{
    const int value = readWidget(fieldName);
    const part *field = fields.value(fieldName);
    if (!field)
        return value;
    std::vector<int> changed;
    {
        Locker lock(&mutex);
        forEachFieldBit(*field, bitCount(), [&](int b, quint64 weight) {
            const int v = weight < 32 ? int((quint32(value) >> weight) & 1u) : 0;
            if (getBit(wr, b) != v) {
                setBit(wr, b, v);
                changed.push_back(b);
            }
        });
    }
    refreshBits(this, changed);
    return value;
}

void RegMapClass::updateWidget(const QString &fieldName, unsigned char *buffer)
{
    const part *field = fields.value(fieldName);
    if (!field || !buffer)
        return;
    unsigned int value = 0;
    std::vector<int> visited;
    {
        Locker lock(&mutex);
        forEachFieldBit(*field, bitCount(), [&](int b, quint64 weight) {
            if (getBit(buffer, b) && weight < 32)
                value |= 1u << weight;
            visited.push_back(b);
        });
    }
    refreshBits(this, visited);
    if (field->inverted)
        value = invert(value, field->width);

    // Setters raise their widgets' change signals on purpose: the field-edit handler
    // writes what is shown back into wr. The buffer lock is released by now.
    QWidget *widget = field->widget;
    switch (kindOf(widget)) {
    case Kind::CheckBox:
    case Kind::RadioButton:
        static_cast<QAbstractButton *>(widget)->setChecked(value != 0);
        break;
    case Kind::ComboBox:
        static_cast<QComboBox *>(widget)->setCurrentIndex(int(value));
        break;
    case Kind::Slider:
        static_cast<QSlider *>(widget)->setValue(int(value));
        break;
    case Kind::SpinBox:
        static_cast<QSpinBox *>(widget)->setValue(int(value));
        break;
    case Kind::DoubleSpinBox:
        static_cast<QDoubleSpinBox *>(widget)->setValue(double(value));
        break;
    case Kind::Label: {
        auto *lamp = static_cast<MyLabel *>(widget);
        if (field->width > 1) {
            lamp->setText(QString::number(value));
        } else {
            lamp->setPix(value ? QStringLiteral(":/Bulb-good.png") : QStringLiteral(":/Bulb-bad.png"));
            if (!lamp->isEnabled())
                lamp->setPix(QStringLiteral(":/Bulb-disabled.png"));
        }
        break;
    }
    case Kind::LineEdit:
        static_cast<QLineEdit *>(widget)->setText(QString::number(value));
        break;
    case Kind::GroupBox:
        static_cast<MyGroupBox *>(widget)->setValue(int(value));
        break;
    case Kind::Other:
        break;
    }
}
