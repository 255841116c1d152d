/*
 * Runs the Registers Map window, which owns every RegMapClass together with its two table views.
 * initMaps and addMap create each map with a bitwise tab and a field tab at the same index, so tab
 * i of either widget shows the same map, and mapOfFieldTab finds a map by comparing a tab's widget
 * with each mapView. The column spin box, the font spin box and resize events rebuild the bitwise
 * model and its spans. The field view's row marks are hidden, shown, cleared and searched here.
 * They are saved through a scratch copy of filtersave.dat that is checked before the real file is
 * replaced, and loaded from such a copy.
 */
#include "mapshow.h"

#include "filesave.h"
#include "interactivemapmodel.h"
#include "maporder.h"
#include "regmapclass.h"
#include "regtablemodel.h"
#include "ui_mapshow.h"
#include "userfiles.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include <cerrno>

namespace {
const QString filterGroup = QStringLiteral("Interactive_hide");

QFont tableFont(int size)
{
    return QFont(QStringLiteral("Courier"), size, QFont::Normal);
}
} // namespace

mapshow::mapshow(QWidget *parent) : QWidget(parent), ui(new Ui::mapshow)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Registers Map"));
    ui->spinBox_column_num->setValue(4);
    bitwiseTabs = ui->Table_mas;
    interactiveTabs = ui->Table_fld;
    on_combo_view_currentIndexChanged(0);
}

mapshow::~mapshow()
{
    // The views go first: nothing may paint a map that is already gone.
    for (RegMapClass *map : qAsConst(maps)) {
        delete map->tableView;
        delete map->mapView;
    }
    qDeleteAll(maps);
    delete ui;
}

part *mapshow::ParseObjName(QString OName)
{
    return parseObjectName(OName);
}

// QMap iterates by name, so the keys are reordered to the tab order; each listed name comes from
// maps.keys() and always finds its map.
QList<RegMapClass *> mapshow::orderedMaps() const
{
    QList<RegMapClass *> ordered;
    for (const QString &name : orderedMapNames(maps.keys()))
        ordered << maps.value(name);
    return ordered;
}

// Returns null for an out-of-range tab, where widget() gives null, and for a tab whose view
// belongs to no map.
RegMapClass *mapshow::mapOfFieldTab(int tab) const
{
    QWidget *view = interactiveTabs->widget(tab);
    if (!view)
        return nullptr;
    for (RegMapClass *map : maps)
        if (map->mapView == view)
            return map;
    return nullptr;
}

InteractiveMapModel *mapshow::interactiveModel(const RegMapClass *map)
{
    // Null when the map or its field view is missing, or when the view's model is not an
    // InteractiveMapModel.
    return map && map->mapView ? qobject_cast<InteractiveMapModel *>(map->mapView->model()) : nullptr;
}

void mapshow::initMaps(const QMap<QString, int> &bitCounts,
                       const QMap<QString, QMap<QString, part *>> &fieldMaps,
                       const QMap<QString, int> &widths)
{
    // Numbers count up in the fixed order, so the first map of that order gets number 0.
    quint8 number = 0;
    for (const QString &name : orderedMapNames(bitCounts.keys())) {
        // Converts bits to whole bytes, rounding up and treating a negative count as 0: 13 bits
        // give 2 bytes, 16 give 2 and 17 give 3.
        const int size = (qMax(0, bitCounts.value(name)) + 7) / 8;
        const QMap<QString, part *> fields = fieldMaps.value(name);
        RegMapClass *map = addMap(name, size, number++, fields, widths.value(name));
        map->fields = fields;
    }
    // Lays out every bitwise table just created with a column count of 4, the spin box's starting
    // value.
    on_spinBox_column_num_valueChanged(4);
}

RegMapClass *mapshow::addMap(const QString &name, int size, quint8 number,
                             const QMap<QString, part *> &fields, int width)
{
    // Deleting the old views also deletes their models, which are parented to them; the record
    // itself goes last.
    if (RegMapClass *old = maps.take(name)) {
        delete old->tableView; // also removes its tabs
        delete old->mapView;
        delete old;
    }
    auto *map = new RegMapClass(name, number, width, size);
    maps.insert(name, map);
    const QFont font = tableFont(ui->spinBox_font_size->value());
    // The tabs follow the fixed map order, also for a map that replaces one of its name.
    const int tab = orderedMapNames(maps.keys()).indexOf(name);

    auto *bitwise = new QTableView;
    // Built with the spin box's count as it stands; the column slot later swaps in a model when
    // that count does not fit the register width.
    bitwise->setModel(new RegTableModel(map, ui->spinBox_column_num->value(), bitwise));
    bitwise->setFont(font);
    // Routes this view's events through eventFilter, which reacts to resizes.
    bitwise->installEventFilter(this);
    bitwiseTabs->insertTab(tab, bitwise, name);
    map->tableView = bitwise;

    auto *interactive = new QTableView;
    // Parented to the view, so deleting the view deletes the model.
    auto *model = new InteractiveMapModel(fields, width, size, interactive);
    model->map = map;
    interactive->setModel(model);
    interactive->setFont(font);
    interactive->installEventFilter(this);
    interactiveTabs->insertTab(tab, interactive, name);
    map->mapView = interactive;
    // Runs after map is set on the model and the model is set on the view, so setupBoard sees
    // both.
    model->setupBoard(interactive);
    return map;
}

void mapshow::on_combo_view_currentIndexChanged(int index)
{
    // Index 0 shows the Arrays groups; any other index shows the Fields groups.
    const bool arrays = index == 0;
    ui->group_mas->setVisible(arrays);
    ui->GB_mas_opt->setVisible(arrays);
    ui->group_field->setVisible(!arrays);
    ui->GB_int_opt->setVisible(!arrays);
}

void mapshow::on_spinBox_column_num_valueChanged(int columns)
{
    for (RegMapClass *map : orderedMaps()) {
        QTableView *view = map->tableView;
        // Maps with registers narrower than 8 bits keep the table they were built with.
        if (!view || map->width < 8)
            continue;
        const int W = map->width;
        const int B = W / 8;
        // A row narrower than one register still shows one register.
        const int n = qMax(B, columns - columns % B);
        const int R = n / B;
        auto *model = qobject_cast<RegTableModel *>(view->model());
        // A model is rebuilt only when its width differs from R registers of W bit columns plus
        // one more column each: W = 16 and R = 2 need 34.
        if (!model || model->columnCount() != R * (W + 1)) {
            auto *fresh = new RegTableModel(map, n, view);
            QItemSelectionModel *oldSelection = view->selectionModel();
            view->setModel(fresh);
            delete oldSelection; // setModel makes a new one and leaves the old to us
            // The old model is parented to the view and would otherwise live until the view is
            // deleted.
            if (model)
                model->deleteLater();
            model = fresh;
        }
        // Old spans go first, so none built for another R remains.
        view->clearSpans();
        // Each register takes 7 table rows; a partial last group gets no spans.
        const int registerRows = model->rowCount() / 7;
        for (int g = 0; g < registerRows; ++g) {
            // In a group's first row each register's W + 1 columns merge into one cell, and its
            // seventh row spans the full width: W = 8 and R = 4 give cells at columns 0, 9, 18 and
            // 27, and row 6 across 36 columns.
            for (int i = 0; i < R; ++i)
                view->setSpan(7 * g, (W + 1) * i, 1, W + 1);
            view->setSpan(7 * g + 6, 0, 1, R * (W + 1));
        }
        fixSections(view, W, R);
    }
}

void mapshow::fixSections(QTableView *view, int W, int R)
{
    for (QHeaderView *header : {view->horizontalHeader(), view->verticalHeader()}) {
        header->setMinimumSectionSize(5);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }
    view->horizontalHeader()->setDefaultSectionSize(25);
    view->verticalHeader()->setDefaultSectionSize(18);
    // Widens each register's last column, index (W + 1) * i + W, to 3 * W pixels: W = 8 gives 24
    // px at columns 8, 17 and so on.
    for (int i = 0; i < R; ++i)
        view->setColumnWidth((W + 1) * i + W, 3 * W);
}

void mapshow::on_spinBox_font_size_valueChanged(int sz)
{
    for (RegMapClass *map : orderedMaps()) {
        QTableView *view = map->tableView;
        if (!view)
            continue;
        view->setFont(tableFont(sz));
        // Estimates 11 * sz + 55 pixels per column: a width of 600 with a 40 px header at sz 10
        // gives 558 / 165 = 3. The name-based connection made by setupUi reruns the column slot
        // when the value changes, and the last map's view decides the count.
        ui->spinBox_column_num->setValue((view->width() - view->verticalHeader()->width() - 2) /
                                         (11 * sz + 55));
    }
}

bool mapshow::eventFilter(QObject *watched, QEvent *event)
{
    // Only watched objects whose name contains RegisterTable are handled, and false is returned so
    // the event still reaches them.
    if (event->type() == QEvent::Resize && watched->objectName().contains(QLatin1String("RegisterTable"))) {
        // At least one column, allowing 11 * font size + 50 pixels each: a tab widget 720 px wide
        // at size 10 gives 700 / 160 = 4.
        const int c = qMax(1, (bitwiseTabs->width() - 20) / (11 * ui->spinBox_font_size->value() + 50));
        ui->spinBox_column_num->setValue(c);
        // Called directly as well, because setValue with an unchanged value emits nothing and the
        // layout would not be redone.
        on_spinBox_column_num_valueChanged(c);
    }
    return false;
}

void mapshow::on_PB_Filter_hide_clicked()
{
    RegMapClass *map = mapOfFieldTab(interactiveTabs->currentIndex());
    InteractiveMapModel *model = interactiveModel(map);
    if (!model)
        return;
    const int B = map->width / 8; // narrower registers hide nothing
    // A mark on a register's first byte hides all its bytes: with width 16 a mark on row 4 hides
    // rows 4 and 5. Only the current field tab is touched.
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->mark(row))
            for (int i = 0; i < B && row + i < model->rowCount(); ++i)
                map->mapView->setRowHidden(row + i, true);
    map->mapView->reset();
}

void mapshow::on_PB_Filter_showAll_clicked()
{
    // Unhides every row of every field tab and leaves the marks as they are.
    for (RegMapClass *map : orderedMaps()) {
        if (!map->mapView)
            continue;
        const int rows = map->mapView->model() ? map->mapView->model()->rowCount() : 0;
        for (int row = 0; row < rows; ++row)
            map->mapView->setRowHidden(row, false);
        map->mapView->reset();
    }
}

void mapshow::on_PB_Filter_deselect_clicked()
{
    // Clears marks only; rows already hidden stay hidden.
    for (RegMapClass *map : orderedMaps())
        if (InteractiveMapModel *model = interactiveModel(map))
            model->clearMarks();
}

void mapshow::on_Filter_Find_PB_clicked()
{
    const QString text = ui->Filter_line_LE->text();
    if (text.isEmpty())
        return;
    // New text restarts the search from the first tab.
    if (text != lastText) {
        lastText = text;
        lastHit = -1;
        lastHitTab = 0;
    }
    // Go on from the last hit, in the tab that holds it; later tabs from their first cell.
    int from = lastHit + 1;
    // Each tab is made current as it is searched, so a search with no hit leaves the last tab
    // shown.
    for (int tab = lastHit >= 0 ? lastHitTab : 0; tab < interactiveTabs->count(); ++tab, from = 0) {
        interactiveTabs->setCurrentIndex(tab);
        auto *view = qobject_cast<QTableView *>(interactiveTabs->widget(tab));
        QAbstractItemModel *model = view ? view->model() : nullptr;
        if (!model)
            continue;
        // Positions are coded as row * 9 + column, covering only columns 0 to 8: hit 20 is row 2,
        // column 2, and the next press starts at 21.
        const int cells = model->rowCount() * 9;
        for (int hit = from; hit < cells; ++hit) {
            const QModelIndex cell = model->index(hit / 9, hit % 9);
            if (model->data(cell).toString().contains(text, Qt::CaseInsensitive)) {
                lastHit = hit;
                lastHitTab = tab;
                view->scrollTo(cell);
                view->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
                view->setFocus();
                return;
            }
        }
    }
    // With no hit anywhere the next press starts over at the first tab.
    lastHit = -1;
    lastHitTab = 0;
}

void mapshow::on_Filter_AtGUI_PB_clicked()
{
    if (lastHit < 0)
        return;
    RegMapClass *map = mapOfFieldTab(lastHitTab);
    InteractiveMapModel *model = interactiveModel(map);
    if (!model)
        return;
    // The field name is the cell text before the first '<', trimmed; no signal is sent when no
    // field of that name has a widget.
    const QString name = model->nameAt(lastHit / 9, lastHit % 9).section(QLatin1Char('<'), 0, 0).trimmed();
    const part *field = map->fields.value(name);
    if (field && field->widget)
        emit fokus_widget(field->widget);
}

QString mapshow::filterPath()
{
    return userfiles::workingDirectoryFile(QStringLiteral("filtersave.dat"));
}

QString mapshow::marksText(const RegMapClass *map)
{
    // Each marked row number is followed by a space, so marks on rows 3 and 7 give "3 7 ". The
    // text is empty when there is no model.
    QString text;
    if (InteractiveMapModel *model = interactiveModel(map))
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->mark(row))
                text += QString::number(row) + QLatin1Char(' ');
    return text;
}

bool mapshow::writeFilter(const QList<RegMapClass *> &which)
{
    QMap<QString, QString> values;
    // Only the listed maps get new values; entries of other maps survive, because the settings
    // start from a copy of the old file.
    for (const RegMapClass *map : which)
        values.insert(map->name, marksText(map));
    // The settings format makes the new text from a copy of the file, which is then saved as
    // any file the program saves: through its links as the system follows them, whole or not
    // at all, keeping what the file carries. A pipe or a device at the name is left alone: the
    // settings would wait to read a pipe, and a save puts nothing in its place. Wherever this
    // fails the old file is still whole, and the marks of this session would be lost unseen.
    QTemporaryDir scratch;
    const QString copyPath = scratch.filePath(QStringLiteral("filtersave.dat"));
    QString reason;
    // A missing file leaves no copy, and the settings then start empty.
    if (!scratch.isValid() || !copyFilterFile(copyPath, &reason)) {
        reportFilterNotSaved(scratch.isValid() ? reason : scratch.errorString());
        return false;
    }
    QSettings settings(copyPath, QSettings::IniFormat);
    settings.beginGroup(filterGroup);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    settings.sync();
    QFile copy(copyPath);
    const QByteArray text = copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
    // QSettings keeps only the first error it meets: junk in the old file (a format error on
    // reading) outlives a good write and hides a failed one. The text itself, read afresh,
    // tells whether the marks are in it.
    reason = textMissing(scratch.filePath(QStringLiteral("check.dat")), text, values);
    if (reason.isEmpty()) {
        // Only text that passed the check reaches the real file; a result other than Saved brings
        // its reason into the same report.
        const SaveOutcome saved = saveWholeOrKeepOld(filterPath(), text);
        if (saved.result == SaveOutcome::Saved)
            return true;
        reason = saved.reason;
    }
    reportFilterNotSaved(reason);
    return false;
}

bool mapshow::copyFilterFile(const QString &copyPath, QString *reason)
{
    QByteArray bytes;
    const userfiles::Refusal refusal = userfiles::readWithin(filterPath(), maxFileKeptForSave, &bytes);
    // ENOENT counts as success with no copy written; any other refusal by readWithin, bounded by
    // maxFileKeptForSave, fails with its text.
    if (refusal.kind == userfiles::Refusal::SystemError && refusal.error == ENOENT)
        return true;
    if (refusal) {
        *reason = refusal.text();
        return false;
    }
    QFile copy(copyPath);
    // A short write fails as well, with the file's error text.
    if (copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size())
        return true;
    *reason = copy.errorString();
    return false;
}

void mapshow::reportFilterNotSaved(const QString &reason)
{
    emit error_message(tr("Не удалось сохранить фильтр строк в %1: %2")
                           .arg(QDir::toNativeSeparators(filterPath()), reason));
}

QString mapshow::textMissing(const QString &checkPath, const QByteArray &text, const QMap<QString, QString> &values)
{
    {
        // The inner block closes the file, so its bytes are written before QSettings opens the
        // same path.
        QFile check(checkPath);
        if (!check.open(QIODevice::WriteOnly) || check.write(text) != text.size())
            return check.errorString();
    }
    QSettings check(checkPath, QSettings::IniFormat);
    check.beginGroup(filterGroup);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!check.contains(it.key()) || check.value(it.key()).toString() != it.value())
            return QStringLiteral("the marks could not be written to a scratch copy in %1")
                .arg(QDir::toNativeSeparators(QFileInfo(checkPath).path()));
    return QString();
}

void mapshow::on_PB_Filter_save_clicked()
{
    // Saves the marks of every map; saveCurrentFilter saves only the map of the shown field tab.
    writeFilter(orderedMaps());
}

void mapshow::saveCurrentFilter()
{
    if (RegMapClass *map = mapOfFieldTab(interactiveTabs->currentIndex()))
        writeFilter({map});
}

void mapshow::on_PB_Filter_load_clicked()
{
    // The settings read a copy made within the bound, never the file itself: they would read it
    // to its end however long it is, and wait for a pipe's writer. A file that cannot be read so
    // is taken as a missing one.
    QTemporaryDir scratch;
    const QString copyPath = scratch.filePath(QStringLiteral("filtersave.dat"));
    QString reason;
    // Marks read here are added to those already set, never cleared first; with no copy nothing is
    // added.
    if (scratch.isValid() && copyFilterFile(copyPath, &reason)) {
        QSettings settings(copyPath, QSettings::IniFormat);
        settings.beginGroup(filterGroup);
        for (RegMapClass *map : orderedMaps()) {
            InteractiveMapModel *model = interactiveModel(map);
            if (!model)
                continue;
            // A hand-edited value with commas reads back as a list.
            const QVariant value = settings.value(map->name);
            // A value such as "3,7" reads back as the list 3 and 7 and is joined to "3 7".
            const QString text = value.type() == QVariant::StringList
                                     ? value.toStringList().join(QLatin1Char(' '))
                                     : value.toString();
            for (const QString &piece : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const int row = piece.toInt(); // not a number reads as 0
                if (row >= 0 && row < model->rowCount())
                    model->setMark(row, true);
            }
        }
        settings.endGroup();
    }
    // Unhides every row afterwards instead of hiding the marked ones.
    on_PB_Filter_showAll_clicked();
}

void mapshow::refreshField(const QString &mapName, const QString &fieldName)
{
    RegMapClass *map = mapOfFieldTab(interactiveTabs->currentIndex());
    // Only the shown field tab's map is refreshed, and the name test is a substring match, so a
    // mapName contained in that map's name is enough.
    if (map && map->name.contains(mapName))
        if (InteractiveMapModel *model = interactiveModel(map))
            model->update_part(fieldName);
}
