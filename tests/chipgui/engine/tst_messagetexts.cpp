/*
 * Checks the translatable message getters of Constants_ex and Constants_template against the
 * English translation file built into the resources. Each getter returns its Russian source text
 * when no translation is installed, the English text while an EnglishTranslation object lives, and
 * the source text again once that object is destroyed. The last slot shows that a getter looks up
 * its text at each call rather than keeping the text from its first call, so messages built before
 * a language switch keep their old wording.
 */
#include "constants.h"
#include "englishtranslation.h"

#include <QtTest>

#include <functional>

using Getter = std::function<QString()>;
// Registers std::function<QString()> as a Qt metatype so that getters can be stored in a QTest
// data column.
Q_DECLARE_METATYPE(Getter)

class tst_MessageTexts : public QObject
{
    Q_OBJECT
private slots:
    void builtInTranslation_loadsFromResources();
    void getter_followsInstalledTranslation_data();
    void getter_followsInstalledTranslation();
    void getter_translatesAtEachCall();
};

// Loads the .qm file straight from its resource path, without EnglishTranslation, so that a
// missing or empty resource fails here on its own. The lookup uses the context
// "Constants_template" together with the source text as the key.
void tst_MessageTexts::builtInTranslation_loadsFromResources()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/Translations/template_en.qm")));
    // Checking isEmpty as well as the result of load catches a file that loads but holds no
    // messages.
    QVERIFY(!translator.isEmpty());
    QCOMPARE(translator.translate("Constants_template", "Запись завершена."),
             QStringLiteral("Recording is complete."));
}

// Rows marked "loses its blank" have an English prefix with no trailing blank, where the Russian
// one has one. Callers append values to these prefixes directly, so the difference shows in the
// joined text. The %1 and %2 placeholders must survive translation for a later arg() call to fill.
void tst_MessageTexts::getter_followsInstalledTranslation_data()
{
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");

    auto row = [](const char *name, Getter g, const char *source, const char *english) {
        QTest::newRow(name) << g << QString::fromUtf8(source) << QString::fromUtf8(english);
    };
    row("error_template", &Constants_ex::error_template, "Ошибка в шаблоне программы", "Error in program template");
    row("error_clerk", &Constants_ex::error_clerk, "Ошибка в классе clerk", "Error in clerk class");
    row("error_interrupt", &Constants_ex::error_interrupt, "Ошибка: прервано", "Error: Interrupted");
    row("error_transaction", &Constants_ex::error_transaction, "Ошибка: транзакция не удалась", "Error: transaction fail");
    row("error_device_enpty", &Constants_ex::error_device_enpty, "Ошибка: устройство не найдено", "Error: device not found");
    row("error_unexpected_state", &Constants_ex::error_unexpected_state, "Ошибка: неопределённое состояние", "Error: Unexpected state");
    row("error_unable_to_open_port", &Constants_ex::error_unable_to_open_port, "Ошибка: Невозможно открыть порт", "Error: Unable to open port");
    row("error_write_failed", &Constants_ex::error_write_failed, "Ошибка: Не удалось выполнить запись", "Error: Write failed");
    row("error_write_byte_failed", &Constants_ex::error_write_byte_failed, "Ошибка: не удалось записать байт", "Error: Write byte failed");
    row("error_hex_file_not_available", &Constants_ex::error_hex_file_not_available, "Ошибка: файл .hex недоступен", "Error: .hex file is not available");
    row("error_hex_file_may_be_incomplete", &Constants_ex::error_hex_file_may_be_incomplete, "Ошибка: файл .hex не записан и может быть неполным: %1 (%2)", "Error: .hex file is not written and may be incomplete: %1 (%2)");
    row("error_hex_file_refused", &Constants_ex::error_hex_file_refused, "Ошибка: файл .hex недоступен: %1 (%2)", "Error: .hex file is not available: %1 (%2)");
    row("error_hex_value_at_line", &Constants_ex::error_hex_value_at_line, "Ошибка: неопределённое значение .hex в строке", "Error: .hex unexpected value at line");
    row("error_reg_map_name", &Constants_ex::error_reg_map_name, "Имя RegMap неверно или не существует", "RegMap name is incurrect or not exist");
    row("error_reg_map_name_arg (prefix loses its blank)", &Constants_ex::error_reg_map_name_arg, "Неопределённое название карты регистров: ", "Unexpected regMapName:");
    row("error_unexpected_reg_number", &Constants_ex::error_unexpected_reg_number, "Неопределённый номер регистра", "Unexpected register number");
    row("error_unexpected_reg_number_arg (prefix loses its blank)", &Constants_ex::error_unexpected_reg_number_arg, "Неопределённый номер регистра: ", "Unexpected register number:");
    // No English entry: the source text shows in either language.
    row("error_RequestServer", &Constants_ex::error_RequestServer, "Ошибка в классе RequestServer", "Ошибка в классе RequestServer");
    row("error_Failed_start_server", &Constants_ex::error_Failed_start_server, "Не удалось запустить сервер", "Не удалось запустить сервер");
    row("error_Failed_start_server_arg", &Constants_ex::error_Failed_start_server_arg, "Не удалось запустить сервер: ", "Не удалось запустить сервер: ");
    row("error_service_block", &Constants_ex::error_service_block, "Ошибка в классе service_block", "Ошибка в классе service_block");
    row("error_file_not_available", &Constants_ex::error_file_not_available, "Файл недоступен", "Файл недоступен");
    row("error_file_not_available_arg", &Constants_ex::error_file_not_available_arg, "Файл не доступен - ", "Файл не доступен - ");

    // These getters belong to a different class from the rows above. The English translation file
    // must cover both classes.
    row("packet_size_mismatch", &Constants_template::packet_size_mismatch, "Несоответствие размера посылки", "Parcel size mismatch");
    row("timeout_exceeded", &Constants_template::timeout_exceeded, "Превышено время ожидания", "Timeout exceeded");
    row("auto_reading", &Constants_template::auto_reading, "Автоматическое чтение...", "Auto reading...");
    row("write_completed", &Constants_template::write_completed, "Запись завершена.", "Recording is complete.");
    row("creating_comments", &Constants_template::creating_comments, "Создание комментариев...", "Compile comments...");
    row("writing_config", &Constants_template::writing_config, "Запись конфигурации...", "Save config...");
    row("file_written (prefix keeps its blank)", &Constants_template::file_written, "Файл записан: ", "File is recorded: ");
    row("file_loaded", &Constants_template::file_loaded, "Файл загружен: ", "File loaded: ");
    row("impossible_event", &Constants_template::impossible_event, "Невозможное событие", "Impossible event");
    row("invalid_field_name", &Constants_template::invalid_field_name, "Недопустимое QZ_ имя: ", "Invalid QZ_ name: ");
    row("invalid_map", &Constants_template::invalid_map, "Недопустимая карта: ", "Invalid map: ");
    row("duplicate_name", &Constants_template::duplicate_name, "Совпадение имён: ", "Name coincidence: ");
    row("invalid_button", &Constants_template::invalid_button, "Недопустимый Button_: ", "Invalid Button_: ");
    row("window_not_found", &Constants_template::window_not_found, "Не найдено окно для: ", "Window not found for: ");
    row("formula_widget_not_found", &Constants_template::formula_widget_not_found, "Не найден виджет для формулы: ", "No widget found for formula: ");
}

void tst_MessageTexts::getter_followsInstalledTranslation()
{
    QFETCH(Getter, getter);
    QFETCH(QString, source);
    QFETCH(QString, english);

    // Three calls are made: before the translation exists, inside the block while it exists, and
    // after the block has destroyed it. The last call shows that destroying the translation
    // removes it again.
    QCOMPARE(getter(), source);
    {
        EnglishTranslation translation;
        QVERIFY(translation.isLoaded());
        QCOMPARE(getter(), english);
    }
    QCOMPARE(getter(), source);
}

// before is taken while no translation is installed and keeps its Russian text afterwards. The
// next call returns English, so the translation is applied when the getter is called, not when the
// text was first made.
void tst_MessageTexts::getter_translatesAtEachCall()
{
    const QString before = Constants_template::write_completed();
    EnglishTranslation translation;
    QCOMPARE(before, QStringLiteral("Запись завершена."));
    QCOMPARE(Constants_template::write_completed(), QStringLiteral("Recording is complete."));
}

// Runs the test under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_MessageTexts)
#include "tst_messagetexts.moc"
