/*
 * Drives a mapshow window built from FixtureMaps through its child widgets, found by object name,
 * and checks what the user would see. The checks cover tab order, the view switch, the bitwise
 * table's spans and section sizes, registers per row chosen from the font size, double-click
 * editing, find and "At GUI", and the row filter's save and load. init gives every test a fresh
 * temporary folder as the current directory and a new window. cleanup destroys the window, clears
 * the widget pointers tests put into fixture records, and goes back to the old folder before the
 * temporary one is removed. Save failures are read from the error_message signal.
 */
#include "englishtranslation.h"
#include "filesave.h"
#include "fixturemaps.h"
#include "ui_mapshow.h"
#include "interactivemapmodel.h"
#include "linkscenes.h"
#include "mapshow.h"
#include "memoryguard.h"
#include "oddworkingfolder.h"
#include "regmapclass.h"
#include "regtablemodel.h"
#include "savescenes.h"
#include "specialfiles.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Reads the whole file as UTF-8 text. A file that cannot be opened yields "<missing>", a text that
// none of the checked contents contains.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}
// Replaces the file's contents. A failed open records a test failure and returns from this helper
// only, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class tst_mapshow : public QObject
{
    Q_OBJECT
    FixtureMaps fixture;
    // Made anew by init for each test and destroyed in cleanup, before the fixture's widget
    // pointers are cleared.
    std::unique_ptr<mapshow> window;
    // The temporary folder that is the current directory during a test; resetting it removes every
    // file the test left there.
    std::unique_ptr<QTemporaryDir> workDir;
    // The current directory before init, restored in cleanup so that the temporary folder is no
    // longer current when it is removed.
    QString startDir;

    // Finds a descendant of the window by object name and type; yields null when there is none.
    template <typename T> T *child(const char *name)
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    // The field view's model of the named map. The name must be one initMaps made, since value()
    // of an unknown name gives a null map.
    InteractiveMapModel *fields(const char *map)
    {
        return qobject_cast<InteractiveMapModel *>(window->maps.value(map)->mapView->model());
    }
    // The bitwise table's model of the named map, with the same rule for the name.
    RegTableModel *bitwise(const char *map)
    {
        return qobject_cast<RegTableModel *>(window->maps.value(map)->tableView->model());
    }
    QTabWidget *fieldTabs() { return child<QTabWidget>("Table_fld"); }
    // The filter file in the temporary folder; while that folder is current, the filter buttons
    // save there and load from there.
    QString filterFile() const { return workDir->path() + "/filtersave.dat"; }
    // Presses "find" and tells where the hit is: "tab:index", or "none".
    QString find()
    {
        // Every tab's selection is cleared first, so the single selected cell afterwards is this
        // press's hit and not one left from before.
        for (int tab = 0; tab < fieldTabs()->count(); ++tab)
            qobject_cast<QTableView *>(fieldTabs()->widget(tab))->clearSelection();
        child<QPushButton>("Filter_Find_PB")->click();
        auto *view = qobject_cast<QTableView *>(fieldTabs()->currentWidget());
        const QModelIndexList picked = view->selectionModel()->selectedIndexes();
        // No selected cell, or more than one, both count as no hit.
        if (picked.size() != 1)
            return "none";
        // The hit is given as row × 9 + column in the current tab's view: row 9, column 1 gives
        // 82.
        return QString("%1:%2")
            .arg(fieldTabs()->currentIndex())
            .arg(picked.first().row() * 9 + picked.first().column());
    }

    // The bitwise table's fixed sections: 25 pixels across, 3 x W for a value column and 18
    // down, whatever font draws the texts.
    void sectionsHaveTheFixedSizes(const char *name)
    {
        QTableView *view = window->maps.value(name)->tableView;
        const int W = window->maps.value(name)->width;
        for (QHeaderView *header : {view->horizontalHeader(), view->verticalHeader()}) {
            // Both headers let sections shrink to 5 pixels and hold their first section fixed.
            QCOMPARE(header->minimumSectionSize(), 5);
            QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
        }
        for (int column = 0; column < view->model()->columnCount(); ++column)
            QCOMPARE(view->columnWidth(column), column % (W + 1) == W ? 3 * W : 25);
        for (int row = 0; row < view->model()->rowCount(); ++row)
            QCOMPARE(view->rowHeight(row), 18);
    }

private slots:
    void init()
    {
        // Saved before the directory changes, so cleanup can go back to it.
        startDir = QDir::currentPath();
        workDir = std::make_unique<QTemporaryDir>();
        QVERIFY(workDir->isValid());
        // The window is made only after the temporary folder is current, so the filter file it
        // reads and writes is the one in that folder.
        QVERIFY(QDir::setCurrent(workDir->path()));
        window = std::make_unique<mapshow>();
        window->initMaps(fixture.bitCounts, fixture.fieldMaps, fixture.widths);
    }
    void cleanup()
    {
        window.reset();
        // Tests attach spin boxes that live on their own stack to fixture records. The pointers
        // are cleared so no later test reaches a destroyed widget.
        for (auto &record : fixture.records)
            record->widget = nullptr;
        QDir::setCurrent(startDir);
        workDir.reset();
    }

    void buildsBothMapsInTheFixedOrder()
    {
        QCOMPARE(window->windowTitle(), QString("Registers Map"));
        QCOMPARE(window->size(), QSize(876, 584));
        for (QTabWidget *tabs : {child<QTabWidget>("Table_mas"), fieldTabs()}) {
            QCOMPARE(tabs->count(), 2);
            QCOMPARE(tabs->tabText(0), QString("QZ7324v2"));
            QCOMPARE(tabs->tabText(1), QString("NumSelQZ7324"));
        }
        // In both tab widgets tab 0 is QZ7324v2 and tab 1 NumSelQZ7324, and each map's number is
        // its tab index.
        RegMapClass *main = window->maps.value("QZ7324v2");
        RegMapClass *numSel = window->maps.value("NumSelQZ7324");
        QCOMPARE(int(main->number), 0);
        QCOMPARE(int(numSel->number), 1);
        QCOMPARE(main->size, 128);
        QCOMPARE(numSel->size, 8);
        QCOMPARE(numSel->registerCount(), 4);
        QCOMPARE(main->fields.size(), 6);
        QCOMPARE(main->tableView->font().family(), QString("Courier"));
        QCOMPARE(main->mapView->font().pointSize(), 10);
        QCOMPARE(fields("NumSelQZ7324")->rowCount(), 8);

        // A map made again under its name keeps its place among the tabs.
        window->addMap("QZ7324v2", 128, 0, fixture.fieldMaps["QZ7324v2"], 8);
        for (QTabWidget *tabs : {child<QTabWidget>("Table_mas"), fieldTabs()}) {
            QCOMPARE(tabs->count(), 2);
            QCOMPARE(tabs->tabText(0), QString("QZ7324v2"));
            // Tab 0 must hold the views of the map now stored under the name, not those of the one
            // it replaced.
            QCOMPARE(tabs->widget(0), tabs == fieldTabs() ? window->maps.value("QZ7324v2")->mapView
                                                          : window->maps.value("QZ7324v2")->tableView);
        }

        // The view switch shows one table group and its options at a time.
        QVERIFY(!child<QWidget>("group_mas")->isHidden());
        QVERIFY(child<QWidget>("group_field")->isHidden());
        // Index 1 of the view switch is the field view, index 0 the bitwise view.
        child<QComboBox>("combo_view")->setCurrentIndex(1);
        QVERIFY(child<QWidget>("group_mas")->isHidden());
        QVERIFY(child<QWidget>("GB_mas_opt")->isHidden());
        QVERIFY(!child<QWidget>("group_field")->isHidden());
        QVERIFY(!child<QWidget>("GB_int_opt")->isHidden());
    }

    void formTitleIsTranslated()
    {
        // A form set up before any translation is loaded keeps its Russian source title.
        QWidget source;
        Ui_mapshow sourceForm;
        sourceForm.setupUi(&source);
        QCOMPARE(source.windowTitle(), QString("Карта регистров"));
        EnglishTranslation english;
        QVERIFY(english.isLoaded());
        // Set up while EnglishTranslation is loaded, the same form shows its English title.
        QWidget translated;
        Ui_mapshow translatedForm;
        translatedForm.setupUi(&translated);
        QCOMPARE(translated.windowTitle(), QString("Regmap"));
    }

    void bitwiseGeometry_data()
    {
        QTest::addColumn<int>("perRow");
        QTest::addColumn<int>("mainColumns");
        QTest::addColumn<int>("mainRows");
        QTest::addColumn<int>("numSelColumns");
        QTest::addColumn<int>("numSelRows");
        // QZ7324v2 holds 128 registers of W = 8 bits. Each takes W + 1 = 9 columns, and each row
        // of registers takes 7 table rows. So 5 per row gives 45 columns and ceil(128 / 5) = 26,
        // times 7 = 182 rows.
        QTest::newRow("4 per row") << 4 << 36 << 224 << 34 << 14;
        QTest::newRow("5 per row") << 5 << 45 << 182 << 34 << 14;
        // NumSelQZ7324's four 16-bit registers take 17 columns each. For 4 or 5 per row the
        // expected table holds two of them (34 columns, 2 × 7 = 14 rows); for 1 per row it holds
        // one (17 columns, 4 × 7 = 28 rows).
        QTest::newRow("1 per row keeps a 16-bit register") << 1 << 9 << 896 << 17 << 28;
    }
    void bitwiseGeometry()
    {
        QFETCH(int, perRow);
        // The spin box is set only for counts from 4 up. The slot is then called with the count
        // itself, so 1 per row reaches the tables too.
        if (perRow >= 4)
            child<QSpinBox>("spinBox_column_num")->setValue(perRow);
        window->on_spinBox_column_num_valueChanged(perRow); // as the resize rule may
        QTEST(bitwise("QZ7324v2")->columnCount(), "mainColumns");
        QTEST(bitwise("QZ7324v2")->rowCount(), "mainRows");
        QTEST(bitwise("NumSelQZ7324")->columnCount(), "numSelColumns");
        QTEST(bitwise("NumSelQZ7324")->rowCount(), "numSelRows");

        for (const char *name : {"QZ7324v2", "NumSelQZ7324"}) {
            QTableView *view = window->maps.value(name)->tableView;
            const int W = window->maps.value(name)->width;
            const int columns = view->model()->columnCount();
            // Row 7 opens the second row of registers; its first cell spans one register's W + 1
            // columns.
            QCOMPARE(view->columnSpan(7, 0), W + 1);    // "Reg" of a register
            // Row 13 closes that row of registers and spans the whole width.
            QCOMPARE(view->columnSpan(13, 0), columns); // separator row
            QCOMPARE(view->columnSpan(8, 0), 1);
            sectionsHaveTheFixedSizes(name);
            // A failure inside the helper ends only the helper, so the test has to stop here
            // itself.
            if (QTest::currentTestFailed())
                return;
        }
    }

    void fontSizeSetsRegistersPerRow_data()
    {
        QTest::addColumn<int>("viewWidth");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("perRow");
        // (width - header - 2) / (11 * size + 55), kept within 4 to 10: each row holds for
        // any vertical header up to 163 pixels wide, whatever font draws it.
        QTest::newRow("18 on 600 pixels: the minimum") << 600 << 18 << 4;
        // With the widest header, (1100 − 163 − 2) / (11 × 12 + 55) = 935 / 187 = 5, and with
        // none, 1098 / 187 still rounds down to 5. At 600 pixels and size 18 the quotient is at
        // most 2 and is raised to 4. At 2000 pixels and size 6 it is at least 15 and is cut to 10.
        QTest::newRow("12 on 1100 pixels") << 1100 << 12 << 5;
        QTest::newRow("6 on 2000 pixels: the maximum") << 2000 << 6 << 10;
    }
    void fontSizeSetsRegistersPerRow()
    {
        QFETCH(int, viewWidth);
        QFETCH(int, size);
        QFETCH(int, perRow);
        // Both bitwise views get the same width, so both maps are sized from the same space.
        for (const char *name : {"QZ7324v2", "NumSelQZ7324"})
            window->maps.value(name)->tableView->resize(viewWidth, 400);
        // Set first to 7, a value no row expects, so the font change has to move the spin box for
        // the check to pass.
        child<QSpinBox>("spinBox_column_num")->setValue(7);
        child<QSpinBox>("spinBox_font_size")->setValue(size);
        QCOMPARE(child<QSpinBox>("spinBox_column_num")->value(), perRow);
        // Each of QZ7324v2's 8-bit registers takes 9 columns.
        QCOMPARE(bitwise("QZ7324v2")->columnCount(), perRow * 9);
        for (const char *name : {"QZ7324v2", "NumSelQZ7324"}) {
            const QFont font = window->maps.value(name)->tableView->font();
            QCOMPARE(font.family(), QString("Courier"));
            QCOMPARE(font.pointSize(), size);
            QCOMPARE(font.weight(), int(QFont::Normal));
            sectionsHaveTheFixedSizes(name);
            if (QTest::currentTestFailed())
                return;
            // The field views keep the font they were made with.
            QCOMPARE(window->maps.value(name)->mapView->font().pointSize(), 10);
        }
    }

    void doubleClickInTheFieldViewUpdatesTheWidget()
    {
        // Attached to CDIV_R through the fixture; its range lets it take the value the double
        // click writes.
        QSpinBox spin;
        spin.setRange(0, 100);
        fixture.field("CDIV_R")->widget = &spin;
        // Mouse events need a shown, exposed view and a target on screen, hence the size, the wait
        // and the scroll.
        window->resize(1200, 800);
        child<QComboBox>("combo_view")->setCurrentIndex(1);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTableView *view = window->maps.value("QZ7324v2")->mapView;
        view->scrollTo(view->model()->index(11, 8));
        const QPoint at = view->visualRect(view->model()->index(11, 8)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The double click on row 11, column 8 sets register 11's written value to 0x01. The
        // change reaches both CDIV_R's spin box and the bitwise table.
        QCOMPARE(int(window->maps.value("QZ7324v2")->wr[11]), 0x01);
        QCOMPARE(spin.value(), 1);
        // With 4 registers per row, register 11 is fourth in the third row of registers. That
        // block starts at table row 7 × 2 = 14, and its value column is 9 × 3 + 8 = 35. The value
        // shows in row 4 of the block.
        QCOMPARE(bitwise("QZ7324v2")->data(bitwise("QZ7324v2")->index(7 * 2 + 4, 9 * 3 + 8)).toString(),
                 QString("01"));
    }

    void findWalksEveryHitOnceThenStartsOver()
    {
        child<QLineEdit>("Filter_line_LE")->setText("gainst");
        // QZ7324v2: IFA_GainSt in rows 9 and 10; NumSelQZ7324: IFA1_GainSt in rows 0 and 1.
        const QStringList expected{"0:82", "0:83", "0:91", "0:92", "0:93", "1:1",
                                   "1:2",  "1:10", "1:11", "1:12", "none", "0:82"};
        // 0:82 and 0:83 are row 9, columns 1 and 2; 1:10 to 1:12 are row 1, columns 1 to 3 of the
        // second tab. After the last hit one press finds nothing, and the next press begins again
        // at the first hit.
        QStringList seen;
        for (int i = 0; i < expected.size(); ++i)
            seen << find();
        QCOMPARE(seen, expected);
        // A new text starts from the first cell again.
        child<QLineEdit>("Filter_line_LE")->setText("CDIV");
        // 0:103 is row 11, column 4.
        QCOMPARE(find(), QString("0:103"));
        child<QLineEdit>("Filter_line_LE")->setText("");
        QCOMPARE(find(), QString("none")); // an empty text searches nothing and forgets nothing
        // After the empty text, the walk for "CDIV" goes on past its last hit instead of starting
        // over.
        child<QLineEdit>("Filter_line_LE")->setText("CDIV");
        QCOMPARE(find(), QString("0:104"));
    }

    void atGuiBringsTheFoundFieldsWidget()
    {
        QSpinBox spin;
        fixture.field("IFA1_GainSt")->widget = &spin;
        QSignalSpy focus(window.get(), &mapshow::fokus_widget);
        QVERIFY(focus.isValid());
        // With no hit yet, At GUI emits nothing.
        child<QPushButton>("Filter_AtGUI_PB")->click();
        QCOMPARE(focus.count(), 0); // nothing found yet
        child<QLineEdit>("Filter_line_LE")->setText("IFA1");
        QCOMPARE(find(), QString("1:1"));
        // Switching back to the bitwise view and the first field tab does not change what At GUI
        // brings: the widget of the last hit, found on tab 1.
        child<QComboBox>("combo_view")->setCurrentIndex(0);
        fieldTabs()->setCurrentIndex(0);
        child<QPushButton>("Filter_AtGUI_PB")->click();
        QCOMPARE(focus.count(), 1);
        QCOMPARE(focus.at(0).at(0).value<QWidget *>(), &spin);

        child<QLineEdit>("Filter_line_LE")->setText("127");
        QCOMPARE(find(), QString("0:1143")); // the register number of row 127
        // For a hit on a register number, At GUI emits nothing further and the signal count stays
        // at one.
        child<QPushButton>("Filter_AtGUI_PB")->click();
        QCOMPARE(focus.count(), 1);
    }

    void filterRoundTripsThroughTheFile()
    {
        InteractiveMapModel *main = fields("QZ7324v2");
        InteractiveMapModel *numSel = fields("NumSelQZ7324");
        // Marked out of order. The save writes each map's rows in ascending order, each followed
        // by a space, inside quotes.
        for (int row : {42, 3, 17})
            main->setMark(row, true);
        numSel->setMark(2, true);
        child<QPushButton>("PB_Filter_save")->click();
        const QString saved = fileText(filterFile());
        QVERIFY2(saved.contains("[Interactive_hide]"), qPrintable(saved));
        QVERIFY2(saved.contains("QZ7324v2=\"3 17 42 \""), qPrintable(saved));
        QVERIFY2(saved.contains("NumSelQZ7324=\"2 \""), qPrintable(saved));
        // Read back through QSettings, the quotes are gone and the trailing space stays.
        QSettings settings(filterFile(), QSettings::IniFormat);
        QCOMPARE(settings.value("Interactive_hide/QZ7324v2").toString(), QString("3 17 42 "));

        // Deselect clears the marks of every map, not only those of the current tab.
        child<QPushButton>("PB_Filter_deselect")->click();
        QVERIFY(!main->mark(3) && !numSel->mark(2));
        // Load gives back exactly the saved marks.
        child<QPushButton>("PB_Filter_load")->click();
        for (int row = 0; row < main->rowCount(); ++row)
            QCOMPARE(main->mark(row), row == 3 || row == 17 || row == 42);
        QVERIFY(numSel->mark(2));
        QVERIFY(!window->maps.value("QZ7324v2")->mapView->isRowHidden(3)); // loading hides nothing

        // "Hide" works on the current tab, a whole register at a time.
        fieldTabs()->setCurrentIndex(1);
        // NumSelQZ7324 has 8 rows for 4 registers, so the mark on row 2 hides rows 2 and 3
        // together while row 1 stays shown. The other map is not touched.
        child<QPushButton>("PB_Filter_hide")->click();
        QTableView *numSelView = window->maps.value("NumSelQZ7324")->mapView;
        QVERIFY(numSelView->isRowHidden(2) && numSelView->isRowHidden(3) && !numSelView->isRowHidden(1));
        QVERIFY(!window->maps.value("QZ7324v2")->mapView->isRowHidden(3));
        fieldTabs()->setCurrentIndex(0);
        // In QZ7324v2 each marked row is hidden on its own: 3 and 42, but not 4.
        child<QPushButton>("PB_Filter_hide")->click();
        QTableView *mainView = window->maps.value("QZ7324v2")->mapView;
        QVERIFY(mainView->isRowHidden(3) && mainView->isRowHidden(42) && !mainView->isRowHidden(4));
        child<QPushButton>("PB_Filter_deselect")->click();
        QVERIFY(mainView->isRowHidden(3)); // hidden rows stay hidden
        // Show all undoes the hiding in every map.
        child<QPushButton>("PB_Filter_showAll")->click();
        QVERIFY(!mainView->isRowHidden(3) && !numSelView->isRowHidden(2));

        // No mark: an empty value for every map.
        child<QPushButton>("PB_Filter_save")->click();
        QSettings empty(filterFile(), QSettings::IniFormat);
        QCOMPARE(empty.value("Interactive_hide/QZ7324v2").toString(), QString(""));
        QVERIFY(empty.contains("Interactive_hide/NumSelQZ7324"));
    }

    // The file is saved as a plain write through its name would change it: the other settings
    // in it stay, and a second name for it sees the new marks too. No temporary file is left.
    void saveKeepsTheFileAndItsOtherSettings()
    {
        // The old file holds a second group and an older mark for QZ7324v2.
        writeFile(filterFile(), "[Interactive_hide]\nQZ7324v2=\"5 \"\n[Other]\nkeep=1\n");
        const QString link = workDir->path() + "/old.dat";
        // A hard link gives the file a second name on the same inode. That name sees the new
        // contents only if the save writes into that inode rather than putting a new file at the
        // name.
        QCOMPARE(::link(QFile::encodeName(filterFile()).constData(), QFile::encodeName(link).constData()), 0);
        fields("QZ7324v2")->setMark(7, true);
        child<QPushButton>("PB_Filter_save")->click();
        QVERIFY(fileText(link).contains("QZ7324v2=\"7 \""));
        QVERIFY(fileText(filterFile()).contains("QZ7324v2=\"7 \""));
        QVERIFY(fileText(filterFile()).contains("keep=1"));
        // Only filtersave.dat and old.dat remain.
        QVERIFY(QDir(workDir->path()).entryList(QDir::Files | QDir::Hidden).size() == 2); // no temporary left

        // saveCurrentFilter touches only the current tab's key.
        fields("NumSelQZ7324")->setMark(4, true);
        fields("QZ7324v2")->setMark(9, true);
        fieldTabs()->setCurrentIndex(1);
        // With tab 1 current, this writes NumSelQZ7324's "4 " and leaves QZ7324v2 at "7 ",
        // although row 9 is now marked too.
        window->saveCurrentFilter();
        QSettings settings(filterFile(), QSettings::IniFormat);
        QCOMPARE(settings.value("Interactive_hide/NumSelQZ7324").toString(), QString("4 "));
        QCOMPARE(settings.value("Interactive_hide/QZ7324v2").toString(), QString("7 "));
    }

    // LinkScene supplies the scene and existing columns.
    void saveThroughLinks_writesTheFileTheSystemReaches_data() { LinkScene::addRows(); }
    void saveThroughLinks_writesTheFileTheSystemReaches()
    {
        QFETCH(QString, scene);
        QFETCH(bool, existing);
        // place.path is the name to save under; the current directory moves to its folder so the
        // window saves at that name.
        LinkScene place(scene, existing, workDir->path(), "filtersave.dat");
        QVERIFY(place.isMade());
        QVERIFY(QDir::setCurrent(QFileInfo(place.path).path()));
        QSignalSpy error(window.get(), &mapshow::error_message);
        QVERIFY(error.isValid());
        fields("QZ7324v2")->setMark(6, true);
        child<QPushButton>("PB_Filter_save")->click();
        QCOMPARE(error.count(), 0);
        QVERIFY2(place.reached().contains("QZ7324v2=\"6 \""), place.reached().constData());
        QCOMPARE(place.differences(), QString());
    }

    // A file the user made read-only is not saved over; one with an access list or an
    // attribute of the user's keeps them.
    void saveOverAFileThatCarriesMore_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("saved");
        QTest::newRow("own file made read-only") << "read-only" << false;
        QTest::newRow("own file with an access list") << "access list" << true;
        QTest::newRow("own file with an attribute of the user's") << "user attribute" << true;
    }
    void saveOverAFileThatCarriesMore()
    {
        QFETCH(QString, scene);
        QFETCH(bool, saved);
        SaveScene place(scene, workDir->path(), QStringLiteral("filtersave.dat"));
        // Scenes that this system or user cannot make are skipped rather than failed.
        if (!place.skipReason().isEmpty())
            QSKIP(qPrintable(place.skipReason()));
        QVERIFY(place.isMade());
        QVERIFY(QDir::setCurrent(QFileInfo(place.path).path()));
        QSignalSpy error(window.get(), &mapshow::error_message);
        QVERIFY(error.isValid());
        fields("QZ7324v2")->setMark(6, true);
        QString why;
        // saveIn runs the click inside the scene; when it cannot, it gives its reason and the row
        // is skipped.
        if (!place.saveIn([this] { child<QPushButton>("PB_Filter_save")->click(); }, &why))
            QSKIP(qPrintable(why));
        // The read-only file brings one error and is not saved over; the other two bring none.
        QCOMPARE(error.count(), saved ? 0 : 1);
        QByteArray contents;
        QCOMPARE(place.differences(saved, &contents), QString());
        if (saved)
            QVERIFY2(contents.contains("QZ7324v2=\"6 \""), contents.constData());
    }

    void saveFailureIsReported_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("text"); // %1 the file
        const QString russian = QStringLiteral("Не удалось сохранить фильтр строк в %1: ");
        const QString english = QStringLiteral("The row filter could not be saved to %1: ");
        // The old file cannot even be read: a folder stands at the name.
        QTest::newRow("source language") << false << "folder" << russian + "not a regular file but a folder";
        QTest::newRow("English") << true << "folder" << english + "not a regular file but a folder";
        // Read, but not even root may change it (chattr +i).
        QTest::newRow("file made immutable") << true << "immutable" << english + qt_error_string(EPERM);
    }
    void saveFailureIsReported()
    {
        QFETCH(bool, english);
        QFETCH(QString, cause);
        QFETCH(QString, text);
        // A translation is loaded only for the English rows; the source-language row keeps the
        // Russian text.
        std::unique_ptr<EnglishTranslation> translation(english ? new EnglishTranslation : nullptr);
        QVERIFY(!translation || translation->isLoaded());
        const QByteArray old = "[Interactive_hide]\nQZ7324v2=\"5 \"\n";
        if (cause == "folder") {
            QVERIFY(QDir(workDir->path()).mkdir("filtersave.dat")); // a directory cannot be replaced by a file
        } else {
            writeFile(filterFile(), old);
            // Making a file immutable needs root and a file system that supports it; without them
            // the row is skipped.
            if (!setImmutable(filterFile(), true))
                QSKIP("this file system or user cannot make a file immutable (chattr +i needs root)");
        }
        // Cleared even when the test fails, so that the temporary folder can be removed.
        const auto unmark = qScopeGuard([&] {
            if (cause == "immutable")
                setImmutable(filterFile(), false);
        });
        QSignalSpy error(window.get(), &mapshow::error_message);
        QVERIFY(error.isValid());
        fields("QZ7324v2")->setMark(1, true);
        child<QPushButton>("PB_Filter_save")->click();
        QCOMPARE(error.count(), 1);
        // The message names the file with native separators.
        QCOMPARE(error.at(0).at(0).toString(), text.arg(QDir::toNativeSeparators(filterFile())));
        // The failed save leaves the folder, or the old bytes, as they were.
        if (cause == "folder")
            QVERIFY(QFileInfo(filterFile()).isDir());
        else
            QCOMPARE(fileText(filterFile()), QString::fromUtf8(old));
        child<QPushButton>("PB_Filter_load")->click();
        QVERIFY(fields("QZ7324v2")->mark(1));
    }

    void loadingJunkNeverCrashes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("marked");
        QTest::newRow("pieces 2, x and 9999")
            << QByteArray("[Interactive_hide]\nQZ7324v2=2 x 9999 -4\n") << QList<int>{0, 2};
        // QSettings reads an unquoted value with a comma as a list of strings, and each entry
        // marks its row.
        QTest::newRow("commas make a list")
            << QByteArray("[Interactive_hide]\nQZ7324v2=5, 6\n") << QList<int>{5, 6};
        // sizeof binary − 1 drops only the closing null, so the embedded null bytes stay in the
        // QByteArray.
        static const char binary[] = "\x00\xff[Inter\x01\nQZ7324v2=@Variant(\x00\x00\x00\x7f)\n\xfe";
        QTest::newRow("binary") << QByteArray(binary, sizeof binary - 1) << QList<int>{};
        QTest::newRow("variant value")
            << QByteArray("[Interactive_hide]\nQZ7324v2=@Variant(\\0\\0\\0\\x7f\\0\\0)\n") << QList<int>{};
        // A key outside Interactive_hide marks nothing.
        QTest::newRow("no such group") << QByteArray("[Other]\nQZ7324v2=1\n") << QList<int>{};
        QTest::newRow("line without a key")
            << QByteArray("stray words\n[Interactive_hide]\nQZ7324v2=4 \n") << QList<int>{4};
        // A value of 100000 digits must not crash the load; row 0 is the only mark expected.
        QTest::newRow("huge") << QByteArray("[Interactive_hide]\nQZ7324v2=") + QByteArray(100000, '1') + "\n"
                              << QList<int>{0};
    }
    void loadingJunkNeverCrashes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, marked);
        writeFile(filterFile(), content);
        child<QPushButton>("PB_Filter_load")->click();
        InteractiveMapModel *main = fields("QZ7324v2");
        QList<int> seen;
        for (int row = 0; row < main->rowCount(); ++row)
            if (main->mark(row))
                seen << row;
        QCOMPARE(seen, marked);
        // Saving over it still works, and is not reported as a failure.
        QSignalSpy error(window.get(), &mapshow::error_message);
        QVERIFY(error.isValid());
        child<QPushButton>("PB_Filter_save")->click();
        // Saving over the junk file is not an error.
        QCOMPARE(error.count(), 0);
        QSettings settings(filterFile(), QSettings::IniFormat);
        // The default "absent" would show if the key were missing; instead the save wrote
        // NumSelQZ7324's key with an empty value.
        QCOMPARE(settings.value("Interactive_hide/NumSelQZ7324", "absent").toString(), QString(""));
    }

    // The filter file of a folder whose name is no UTF-8 text lands in that folder, and loads
    // from there.
    void filterInAFolderWhoseNameIsNotText_isSavedThereAndLoaded()
    {
        // odd makes a folder whose name is not UTF-8 and makes it current, while filterFile()
        // still points at the temporary folder above it.
        OddWorkingFolder odd;
        QVERIFY(odd.isValid());
        QSignalSpy error(window.get(), &mapshow::error_message);
        QVERIFY(error.isValid());
        fields("QZ7324v2")->setMark(5, true);
        child<QPushButton>("PB_Filter_save")->click();
        QCOMPARE(error.count(), 0);
        const QByteArray saved = odd.contents("filtersave.dat");
        QVERIFY2(saved.contains("QZ7324v2=\"5 \""), saved.constData());
        QVERIFY(!QFile::exists(filterFile())); // not in the folder above

        child<QPushButton>("PB_Filter_deselect")->click();
        QVERIFY(!fields("QZ7324v2")->mark(5));
        child<QPushButton>("PB_Filter_load")->click();
        QVERIFY(fields("QZ7324v2")->mark(5));
    }

    void filterFileThatIsNoFilter_isLeftAlone_data()
    {
        QTest::addColumn<QString>("what"); // "pipe", "dump", or the file that a link points at
        QTest::addColumn<QString>("reason");
        // A pipe would hold the load until a writer comes (the test's watchdog ends it), and the
        // save's new copy would take the pipe's place.
        QTest::newRow("pipe that nobody writes") << "pipe" << "not a regular file but a named pipe";
        // The settings would read it whole, as would the save's copy of it.
        QTest::newRow("far larger than a filter file") << "dump" << dumpTooLarge(maxFileKeptForSave);
        QTest::newRow("link to a file that holds more than it reports")
            << unreportedGiant << moreThanTaken(maxFileKeptForSave);
    }
    void filterFileThatIsNoFilter_isLeftAlone()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        MemoryGuard bounded;
        // The dump is a sparse file of dumpSize bytes; the pipe and the link are made by
        // makeSpecial.
        QVERIFY(what == "dump" ? makeSparse(filterFile(), dumpSize) : makeSpecial(what, filterFile()));
        struct stat before {};
        // lstat reads the name itself, not what a link points at, so type and size can be compared
        // after the saves.
        QVERIFY(::lstat(QFile::encodeName(filterFile()).constData(), &before) == 0);
        InteractiveMapModel *main = fields("QZ7324v2");
        main->setMark(1, true);
        fieldTabs()->setCurrentIndex(0);
        // Row 1 is hidden first, so the load can be seen to show it again.
        child<QPushButton>("PB_Filter_hide")->click();

        // Loaded as a missing file is: every row shown, the marks as they were.
        child<QPushButton>("PB_Filter_load")->click();
        QVERIFY(!window->maps.value("QZ7324v2")->mapView->isRowHidden(1));
        for (int row = 0; row < main->rowCount(); ++row)
            QCOMPARE(main->mark(row), row == 1);

        QSignalSpy error(window.get(), &mapshow::error_message);
        QVERIFY(error.isValid());
        // Both the save button and saveCurrentFilter must refuse, each with the same message. No
        // translation is loaded, so the message is Russian.
        child<QPushButton>("PB_Filter_save")->click();
        window->saveCurrentFilter();
        const QString message = QString("Не удалось сохранить фильтр строк в %1: %2")
                                    .arg(QDir::toNativeSeparators(filterFile()), reason);
        QCOMPARE(error.count(), 2);
        QCOMPARE(error.at(0).at(0).toString(), message);
        QCOMPARE(error.at(1).at(0).toString(), message);
        struct stat after {};
        QVERIFY(::lstat(QFile::encodeName(filterFile()).constData(), &after) == 0);
        // The name keeps its type and size: the saves put nothing in its place.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_size, before.st_size);
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        // No other entry, not even a temporary file, is left in the folder.
        QCOMPARE(QDir(workDir->path()).entryList(all), QStringList{"filtersave.dat"});
    }

    void missingFileOnlyShowsAll()
    {
        fields("QZ7324v2")->setMark(1, true);
        fieldTabs()->setCurrentIndex(0);
        child<QPushButton>("PB_Filter_hide")->click();
        // Loading with no file shows every hidden row again, keeps the marks and makes no file.
        child<QPushButton>("PB_Filter_load")->click();
        QVERIFY(!window->maps.value("QZ7324v2")->mapView->isRowHidden(1));
        QVERIFY(fields("QZ7324v2")->mark(1));
        QVERIFY(!QFile::exists(filterFile()));
    }

    void refreshFieldTouchesTheCurrentTabOnly()
    {
        fieldTabs()->setCurrentIndex(0);
        QSignalSpy main(fields("QZ7324v2"), &QAbstractItemModel::dataChanged);
        QSignalSpy numSel(fields("NumSelQZ7324"), &QAbstractItemModel::dataChanged);
        QVERIFY(main.isValid() && numSel.isValid());
        // Tab 0 is current, so refreshing CDIV_R makes QZ7324v2's model emit dataChanged five
        // times. Naming NumSelQZ7324, whose tab is not current, makes its model emit nothing.
        window->refreshField("QZ7324", "CDIV_R");
        QCOMPARE(main.count(), 5);
        window->refreshField("NumSelQZ7324", "IFA1_GainSt");
        QCOMPARE(numSel.count(), 0);
    }
};

// QTEST_MAIN makes a full application object, since these tests show, focus and click widgets.
QTEST_MAIN(tst_mapshow)
#include "tst_mapshow.moc"
