// Construction of the running program, the worker's wiring and the shutdown.
#include "mainclass.h"

#include "blockwindows.h"
#include "clerk.h"
#include "filenameprovider.h"
#include "functionkeys.h"
#include "help_block.h"
#include "maporder.h"
#include "mapshow.h"
#include "part.h"
#include "service_block.h"
#include "ui_mainclass.h"

#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTranslator>

namespace {
const QString mainMapName = QStringLiteral("QZ7324v2");
const QString numSelMapName = QStringLiteral("NumSelQZ7324");
// How long the shutdown waits for a running chip command: longer than any adapter's own
// time-out for one exchange, after which the command sees the interrupt flag.
constexpr unsigned long workerStopMs = 15000;
} // namespace

MainClass::MainClass(QWidget *parent)
    : QMainWindow(parent), ui(new Ui_MainClass), fileNames(DialogFileNameProvider::instance())
{
    createWindows();

    regWidths.insert(mainMapName, 8);
    regWidths.insert(numSelMapName, 16);
    for (const QString &name : orderedMapNames(regWidths.keys()))
        serviceWindow->add_regMapName(name);

    // The action starts as "En": the program comes up in English.
    on_action_Language_triggered();

    for (auto it = regWidths.cbegin(); it != regWidths.cend(); ++it) {
        bitCounts.insert(it.key(), 0);
        fieldMaps.insert(it.key(), {});
        extensions.insert(it.key(), {});
        labels.insert(it.key(), {});
    }

    // Every descendant of every window, breadth first; the windows themselves are not bound.
    QList<QObject *> objects;
    for (QWidget *window : qAsConst(windows)) {
        window->installEventFilter(this);
        objects += window->children();
    }
    for (int i = 0; i < objects.size(); ++i)
        objects += objects.at(i)->children();
    bind_widgets(objects);

    mapWindow->initMaps(bitCounts, fieldMaps, regWidths);
    connect(mapWindow, &mapshow::fokus_widget, this, &MainClass::fokus_widget);

    createStatusTools();
    startWorker();
    hideStartupEntries();
}

void MainClass::createWindows()
{
    auto add = [this](QWidget *window, const QString &key) { windows.insert(key, window); };
    add(new grAOK, QStringLiteral("grAOK"));
    add(new GrEnable, QStringLiteral("GrEnable"));
    add(new grLostW, QStringLiteral("grLostW"));
    add(new GrServA, QStringLiteral("GrServA"));
    add(new GrServB, QStringLiteral("GrServB"));
    add(new GrServC, QStringLiteral("GrServC"));
    add(new GrServD, QStringLiteral("GrServD"));
    add(new GrServiceLPF, QStringLiteral("GrServiceLPF"));
    add(new grSPL, QStringLiteral("grSPL"));
    add(new GrTest, QStringLiteral("GrTest"));
    add(new GrThynA, QStringLiteral("GrThynA"));

    ui->setupUi(this);
    add(this, QStringLiteral("MainClass"));
    setWindowTitle(QStringLiteral("QZ7324.22 CE 1.9.1 C"));

    serviceWindow = new service_block;
    add(serviceWindow, QStringLiteral("service"));
    helpWindow = new help_block;
    add(helpWindow, QStringLiteral("help"));
    mapWindow = new mapshow;
    add(mapWindow, QStringLiteral("interactiveMap"));
    connect(mapWindow, &mapshow::error_message, this, &MainClass::show_error_message);

    functionKeys = new FunctionKeys(this);
    qApp->installEventFilter(functionKeys);
}

void MainClass::createStatusTools()
{
    progressBar = new QProgressBar;
    progressBar->setMaximumWidth(100);
    progressAction = ui->toolBar_optional->addWidget(progressBar);
    progressAction->setVisible(false);

    // The spacer pushes the device list and the search button to the right end.
    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui->toolBar_Device->addWidget(spacer);
    comboDevices = new QComboBox;
    comboDevices->setMaximumHeight(20);
    comboDevices->setMinimumWidth(200);
    buttonSearch = new QPushButton;
    buttonSearch->setMaximumHeight(21);
    buttonSearch->setMaximumWidth(21);
    buttonSearch->setIcon(QIcon(QStringLiteral(":/search.png")));
    ui->toolBar_Device->addWidget(comboDevices);
    ui->toolBar_Device->addWidget(buttonSearch);

    connect(buttonSearch, &QPushButton::clicked, this, &MainClass::search_devices);
    connect(comboDevices, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainClass::change_devices);

    for (QToolBar *bar : {ui->toolBar_file, ui->toolBar_IC, ui->toolBar_optional})
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
    ui->action_Help->setVisible(false);
    ui->action_Light->setVisible(false);
    ui->action_Language->setVisible(false);
}

void MainClass::startWorker()
{
    // The field registry is complete now and stays as it is; the worker reads its copy.
    context = new ClerkContext;
    context->fieldMaps = fieldMaps;
    context->extensions = extensions;
    context->labels = labels;
    context->customWidgets = customWidgets;
    context->setSettings(settings);
    for (auto it = ramFlags.cbegin(); it != ramFlags.cend(); ++it)
        context->setRamFlag(it.key(), it.value());
    for (auto it = excludedRegs.cbegin(); it != excludedRegs.cend(); ++it)
        context->setExcludedRegs(it.key(), it.value());

    worker = new clerk;
    worker->context = context;
    worker->maps = mapWindow->maps;
    worker->mapKinds = {{mainMapName, 'A'}, {numSelMapName, 'D'}};
    worker->lastRegisters = {{mainMapName, 48}, {numSelMapName, -1}};

    workerThread = new QThread;
    connectWorker();
    worker->moveToThread(workerThread);
    // The worker and what it made (adapter, port, transactions) go in its own thread, after
    // its last command.
    connect(workerThread, &QThread::finished, worker, &QObject::deleteLater);
    workerThread->start(QThread::InheritPriority);
}

void MainClass::connectWorker()
{
    connect(worker, &clerk::percent_show, progressAction, &QAction::setVisible);
    connect(worker, &clerk::percent_up, progressBar, &QProgressBar::setValue);
    connect(worker, &clerk::error_mess, this, &MainClass::show_error_message);
    connect(worker, &clerk::info_mess, this, &MainClass::show_info_message);
    connect(serviceWindow, &service_block::error_mess, this, &MainClass::show_error_message);
    connect(worker, &clerk::set_devices, this, &MainClass::set_devices);
    connect(this, &MainClass::signal_search_devices, worker, &clerk::search_devices);
    connect(this, &MainClass::Command_set_path, worker, &clerk::setPath);
    connect(this, &MainClass::Command_set_fieldViews, worker, &clerk::setFieldViews);
    connect(this, &MainClass::Command_GUIFILE, worker, &clerk::GUIFILE);
    connect(this, &MainClass::Command_FILEGUI, worker, &clerk::FILEGUI);
    connect(this, &MainClass::Command_FILEIC, worker, &clerk::FILEIC);
    connect(this, &MainClass::Command_GUIIC, worker, &clerk::GUIIC);
    connect(this, &MainClass::Command_ICGUI, worker, &clerk::ICGUI);
    connect(this, &MainClass::Command_SET_ADAPTER, worker, &clerk::setAdapter);
    connect(worker, &clerk::finished_FILEGUI, this, &MainClass::update_FILEGUI);
    connect(worker, &clerk::finished_ICGUI, this, &MainClass::update_ICGUI);
    connect(ui->action_FILEIC, &QAction::triggered, this, &MainClass::use_command_FILEIC);
    connect(ui->action_ICGUI, &QAction::triggered, worker, &clerk::ICGUI);
    connect(ui->action_GUIIC, &QAction::triggered, worker, &clerk::GUIIC);
    // The worker's traffic reaches the service window through the main window's relays, so
    // it always arrives in the GUI thread.
    connect(this, &MainClass::Command_Write_log, serviceWindow, &service_block::Write_log);
    connect(worker, &clerk::WRITE_LOG, this, &MainClass::Command_Write_log);
    connect(serviceWindow, &service_block::Send_request, this, &MainClass::Command_Send_request);
    connect(this, &MainClass::Command_Send_request, worker, &clerk::SEND_REQUEST);
    connect(worker, &clerk::TERMINAL_ANSWER, this, &MainClass::Command_Terminal_answer);
    connect(this, &MainClass::Command_Terminal_answer, serviceWindow, &service_block::Write_answer);
    connect(worker, &clerk::WRITE_CONFIG_HEX, this, &MainClass::Command_Write_Config_HEX);
    connect(this, &MainClass::Command_Write_Config_HEX, serviceWindow, &service_block::Write_Config_HEX);
}

void MainClass::hideStartupEntries()
{
    ui->QZ_SVLI_QZ7324v2_60_1->hide();
    ui->QZ_SVLI_QZ7324v2_60_1->setValue(0);
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->QZ_RF1_AGC_NumSelQZ7324_2_2, ui->QZ_RF2_AGC_NumSelQZ7324_18_2,
             ui->QZ_RF3_AGC_NumSelQZ7324_34_2, ui->QZ_RF4_AGC_NumSelQZ7324_50_2, ui->groupBox_4,
             ui->QZ_RF_agc_Down_QZ7324v2_74_1, ui->QZ_RF_agc_Up_QZ7324v2_75_1,
             ui->QZ_RF_GainSt_QZ7324v2_76_4, ui->QZ_IFA_ManGCSt_QZ7324v2_83_5,
             ui->QZ_IFA_GainSt_QZ7324v2_72p80_2p5, ui->QZ_Ch_StNumSel_QZ7324v2_42_2})
        w->hide();

    // The two start-up commands: the worker loads default.hex first, then searches.
    on_action_load_default_triggered();
    search_devices();

    ui->action_CalkExe->setVisible(false);
    ui->action_Help->setVisible(false);
    ui->QZ_SVLI_QZ7324v2_60_1->hide();
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->Button_GrServA, ui->Button_GrServB, ui->Button_GrServC, ui->Button_GrServD,
             ui->Button_GrServiceLPF, ui->Button_GrTest, ui->Button_GrThynA, ui->Button_grSPL,
             ui->Button_GrEnable, ui->QZ_SV1p8_Source_QZ7324v2_19_1, ui->Button_grLostW, ui->label_42})
        w->hide();
    ui->action_RegMap->setVisible(false);

    // The start-up language switch refilled the read-style list, which left it on its first
    // entry. This and the divider bounds go through the settings and field handlers like any
    // edit.
    serviceWindow->change_Setting_ReadStyle(1);
    for (QSpinBox *divider :
         {ui->QZ_NDIV_R_A_QZ7324v2_336_9, ui->QZ_NDIV_R_B_QZ7324v2_368_9, ui->QZ_CDIV_R_QZ7324v2_91_5}) {
        divider->setValue(8);
        divider->setMinimum(8);
    }
}

MainClass::~MainClass()
{
    for (QWidget *window : qAsConst(windows)) {
        window->removeEventFilter(this);
        if (window != this)
            window->close();
    }
    qApp->removeEventFilter(functionKeys);
    stopWorker();

    if (translator) {
        QApplication::removeTranslator(translator);
        delete translator;
    }
    // The windows, the maps and the field records are read by the worker; they go only when
    // it has stopped. A worker that did not stop keeps them for the rest of the process.
    if (workerStopped) {
        for (QWidget *window : qAsConst(windows))
            if (window != this)
                delete window;
        qDeleteAll(ownedFields);
        delete context;
        delete workerThread;
    }
    delete ui;
}

void MainClass::stopWorker()
{
    // Commands still waiting in the queue are dropped, and a running chip read stops after
    // its current register: closing the window never waits for work the user left behind.
    QCoreApplication::removePostedEvents(worker, QEvent::MetaCall);
    worker->interrupt = true;
    workerThread->quit();
    workerStopped = workerThread->wait(workerStopMs);
    if (!workerStopped)
        qWarning("chipgui: the worker did not stop within %lu ms", workerStopMs);
}

void MainClass::setFileNameProvider(FileNameProvider *provider)
{
    fileNames = provider ? provider : DialogFileNameProvider::instance();
}
