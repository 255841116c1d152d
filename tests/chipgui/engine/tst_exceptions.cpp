/*
 * Checks that each exception class, when caught as its Exception_template base, carries its
 * message in the active language: the Russian source text with no translation installed, and the
 * English text while an EnglishTranslation object exists. Four of the classes have no English
 * entry and show the source text either way. The remaining slots cover the other paths a message
 * can take: a text passed in is kept as given, an argument is appended to a fixed prefix, a copy
 * keeps the text but not the QObject parent, and all classes report the base's meta-object. The
 * helper caughtMessage copies the caught exception, as the program's handlers do, before it reads
 * the text.
 */
#include "constants.h"
#include "englishtranslation.h"
#include "exceptions.h"

#include <QtTest>

#include <functional>

using Thrower = std::function<void()>;
// Registers std::function<void()> as a Qt metatype so that a throwing lambda can be stored in a
// QTest data column.
Q_DECLARE_METATYPE(Thrower)

namespace {
// What every handler does: catch the base by value and keep its text.
QString caughtMessage(const Thrower &thrower)
{
    // Catching by const reference and then copying into the base type checks that the text
    // survives being sliced down to Exception_template.
    try {
        thrower();
    } catch (const Exception_template &thrown) {
        const Exception_template e(thrown);
        return e.getMessage();
    }
    // If the lambda throws nothing, this text makes the comparison fail with a readable value
    // instead of an empty string.
    return QStringLiteral("<nothing thrown>");
}
} // namespace

class tst_Exceptions : public QObject
{
    Q_OBJECT
private slots:
    void caughtAsBase_carriesMessageInActiveLanguage_data();
    void caughtAsBase_carriesMessageInActiveLanguage();
    void messageConstructor_keepsTextUnchanged();
    void argumentConstructor_appendsToPrefix();
    void copy_carriesSameTextWithoutParent();
    void family_sharesOneMetaObject();
};

// Each row pairs a thrower with its source text and its English text. In the last three rows the
// message is built from an argument prefix plus a value, so the joins show exactly how the
// prefixes end.
void tst_Exceptions::caughtAsBase_carriesMessageInActiveLanguage_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");

    // Converts the UTF-8 literals, so the Cyrillic source texts compare equal to what the getters
    // return.
    auto row = [](const char *name, Thrower t, const char *source, const char *english) {
        QTest::newRow(name) << t << QString::fromUtf8(source) << QString::fromUtf8(english);
    };
    row("Exception_template", [] { throw Exception_template(); }, "Ошибка в шаблоне программы", "Error in program template");
    row("Exception_clerk", [] { throw Exception_clerk(); }, "Ошибка в классе clerk", "Error in clerk class");
    row("Exception_interrupt", [] { throw Exception_interrupt(); }, "Ошибка: прервано", "Error: Interrupted");
    row("Exception_transaction", [] { throw Exception_transaction(); }, "Ошибка: транзакция не удалась", "Error: transaction fail");
    row("Exception_device_enpty", [] { throw Exception_device_enpty(); }, "Ошибка: устройство не найдено", "Error: device not found");
    row("Exception_unexpected_state", [] { throw Exception_unexpected_state(); }, "Ошибка: неопределённое состояние", "Error: Unexpected state");
    row("Exception_unable_to_open_port", [] { throw Exception_unable_to_open_port(); }, "Ошибка: Невозможно открыть порт", "Error: Unable to open port");
    row("Exception_write_failed", [] { throw Exception_write_failed(); }, "Ошибка: Не удалось выполнить запись", "Error: Write failed");
    row("Exception_write_byte_failed", [] { throw Exception_write_byte_failed(); }, "Ошибка: не удалось записать байт", "Error: Write byte failed");
    row("Exception_hex_file_not_available", [] { throw Exception_hex_file_not_available(); }, "Ошибка: файл .hex недоступен", "Error: .hex file is not available");
    row("Exception_reg_map_name", [] { throw Exception_reg_map_name(); }, "Имя RegMap неверно или не существует", "RegMap name is incurrect or not exist");
    row("Exception_unexpected_reg_number", [] { throw Exception_unexpected_reg_number(); }, "Неопределённый номер регистра", "Unexpected register number");
    row("Exception_RequestServer", [] { throw Exception_RequestServer(); }, "Ошибка в классе RequestServer", "Ошибка в классе RequestServer");
    row("Exception_Failed_start_server", [] { throw Exception_Failed_start_server(); }, "Не удалось запустить сервер", "Не удалось запустить сервер");
    row("Exception_service_block", [] { throw Exception_service_block(); }, "Ошибка в классе service_block", "Ошибка в классе service_block");
    row("Exception_file_not_available", [] { throw Exception_file_not_available(); }, "Файл недоступен", "Файл недоступен");
    // The Russian prefix ends in ": " while the English one ends in ":", so 130 becomes "регистра:
    // 130" in Russian but "number:130" in English.
    row("register number message, English has no blank after the colon",
        [] { throw Exception_unexpected_reg_number(Constants_ex::error_unexpected_reg_number_arg() + QString::number(130)); },
        "Неопределённый номер регистра: 130", "Unexpected register number:130");
    row("map name message",
        [] { throw Exception_reg_map_name(Constants_ex::error_reg_map_name_arg() + QStringLiteral("QZ7325")); },
        "Неопределённое название карты регистров: QZ7325", "Unexpected regMapName:QZ7325");
    row("bad .hex value message",
        [] { throw Exception_hex_file_not_available(Constants_ex::error_hex_value_at_line() + QString::number(12)); },
        "Ошибка: неопределённое значение .hex в строке12", "Error: .hex unexpected value at line12");
}

void tst_Exceptions::caughtAsBase_carriesMessageInActiveLanguage()
{
    QFETCH(Thrower, thrower);
    QFETCH(QString, source);
    QFETCH(QString, english);

    // This call runs before any translation exists, so it must give the source text. The second
    // call, after the EnglishTranslation is constructed, must give the English text.
    QCOMPARE(caughtMessage(thrower), source);
    EnglishTranslation translation;
    QVERIFY(translation.isLoaded());
    QCOMPARE(caughtMessage(thrower), english);
}

// A text passed to the constructor is kept as given even with English active: an empty string
// stays empty rather than falling back to the default message, and leading and trailing blanks are
// kept.
void tst_Exceptions::messageConstructor_keepsTextUnchanged()
{
    EnglishTranslation translation;
    QCOMPARE(Exception_hex_file_not_available(QString()).getMessage(), QString());
    QCOMPARE(Exception_reg_map_name(QString()).getMessage(), QString());
    QCOMPARE(Exception_unexpected_reg_number(QStringLiteral(" as given ")).getMessage(),
             QStringLiteral(" as given "));
    QCOMPARE(Exception_template(QStringLiteral("x")).getMessage(), QStringLiteral("x"));
}

// The loop runs once without a translation and once with English installed. It expects the same
// text both times, because these prefixes have no English entry. Deleting a null pointer in the
// first pass does nothing.
void tst_Exceptions::argumentConstructor_appendsToPrefix()
{
    for (int language = 0; language < 2; ++language) {
        EnglishTranslation *translation = language ? new EnglishTranslation : nullptr;
        QCOMPARE(Exception_file_not_available(QStringLiteral("macro.tmf")).getMessage(),
                 QStringLiteral("Файл не доступен - macro.tmf"));
        QCOMPARE(Exception_Failed_start_server(QStringLiteral("address in use")).getMessage(),
                 QStringLiteral("Не удалось запустить сервер: address in use"));
        delete translation;
    }
}

// The thrown object gets a parent, and the base-type copy must carry the same message text while
// having no parent of its own.
void tst_Exceptions::copy_carriesSameTextWithoutParent()
{
    QObject owner;
    Exception_write_failed thrown;
    thrown.setParent(&owner);
    const Exception_template copy(thrown);
    QCOMPARE(copy.getMessage(), thrown.getMessage());
    QCOMPARE(copy.parent(), nullptr);
    thrown.setParent(nullptr);
}

// The subclasses add no meta-object of their own, so a derived exception reports the base's static
// meta-object and its class name.
void tst_Exceptions::family_sharesOneMetaObject()
{
    const Exception_write_byte_failed e;
    QCOMPARE(e.metaObject(), &Exception_template::staticMetaObject);
    QCOMPARE(e.metaObject()->className(), "Exception_template");
}

// Runs the test under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_Exceptions)
#include "tst_exceptions.moc"
