<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>Constants_ex</name>
    <message>
        <source>Ошибка в шаблоне программы</source>
        <translation>Error in program template</translation>
    </message>
    <message>
        <source>Ошибка в классе clerk</source>
        <translation>Error in clerk class</translation>
    </message>
    <message>
        <source>Ошибка: прервано</source>
        <translation>Error: Interrupted</translation>
    </message>
    <message>
        <source>Ошибка: транзакция не удалась</source>
        <translation>Error: transaction fail</translation>
    </message>
    <message>
        <source>Ошибка: устройство не найдено</source>
        <translation>Error: device not found</translation>
    </message>
    <message>
        <source>Ошибка: неопределённое состояние</source>
        <translation>Error: Unexpected state</translation>
    </message>
    <message>
        <source>Ошибка: Невозможно открыть порт</source>
        <translation>Error: Unable to open port</translation>
    </message>
    <message>
        <source>Ошибка: Не удалось выполнить запись</source>
        <translation>Error: Write failed</translation>
    </message>
    <message>
        <source>Ошибка: не удалось записать байт</source>
        <translation>Error: Write byte failed</translation>
    </message>
    <message>
        <source>Ошибка: файл .hex недоступен</source>
        <translation>Error: .hex file is not available</translation>
    </message>
    <message>
        <source>Ошибка: неопределённое значение .hex в строке</source>
        <translation>Error: .hex unexpected value at line</translation>
    </message>
    <message>
        <source>Имя RegMap неверно или не существует</source>
        <translation>RegMap name is incurrect or not exist</translation>
    </message>
    <message>
        <source>Неопределённое название карты регистров: </source>
        <translation>Unexpected regMapName:</translation>
    </message>
    <message>
        <source>Неопределённый номер регистра</source>
        <translation>Unexpected register number</translation>
    </message>
    <message>
        <source>Неопределённый номер регистра: </source>
        <translation>Unexpected register number:</translation>
    </message>
</context>
<context>
    <name>Constants_template</name>
    <message>
        <source>Несоответствие размера посылки</source>
        <translation>Parcel size mismatch</translation>
    </message>
    <message>
        <source>Превышено время ожидания</source>
        <translation>Timeout exceeded</translation>
    </message>
    <message>
        <source>Автоматическое чтение...</source>
        <translation>Auto reading...</translation>
    </message>
    <message>
        <source>Запись завершена.</source>
        <translation>Recording is complete.</translation>
    </message>
    <message>
        <source>Создание комментариев...</source>
        <translation>Compile comments...</translation>
    </message>
    <message>
        <source>Запись конфигурации...</source>
        <translation>Save config...</translation>
    </message>
    <message>
        <source>Файл записан: </source>
        <translation>File is recorded: </translation>
    </message>
    <message>
        <source>Файл загружен: </source>
        <translation>File loaded: </translation>
    </message>
    <message>
        <source>Невозможное событие</source>
        <translation>Impossible event</translation>
    </message>
    <message>
        <source>Недопустимое QZ_ имя: </source>
        <translation>Invalid QZ_ name: </translation>
    </message>
    <message>
        <source>Недопустимая карта: </source>
        <translation>Invalid map: </translation>
    </message>
    <message>
        <source>Совпадение имён: </source>
        <translation>Name coincidence: </translation>
    </message>
    <message>
        <source>Недопустимый Button_: </source>
        <translation>Invalid Button_: </translation>
    </message>
    <message>
        <source>Не найдено окно для: </source>
        <translation>Window not found for: </translation>
    </message>
    <message>
        <source>Не найден виджет для формулы: </source>
        <translation>No widget found for formula: </translation>
    </message>
</context>
</TS>
