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
        <source>Ошибка: файл .hex не записан и может быть неполным: %1 (%2)</source>
        <translation>Error: .hex file is not written and may be incomplete: %1 (%2)</translation>
    </message>
    <message>
        <source>Ошибка: файл .hex недоступен: %1 (%2)</source>
        <translation>Error: .hex file is not available: %1 (%2)</translation>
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
        <source>Считыватель не ответил</source>
        <translation>The reader did not reply</translation>
    </message>
    <message>
        <source>Ответ считывателя непригоден</source>
        <translation>Unusable reader reply</translation>
    </message>
    <message>
        <source>Ошибка контрольной суммы ответа считывателя</source>
        <translation>Reader reply checksum mismatch</translation>
    </message>
    <message>
        <source>Недопустимый параметр или считыватель не подключён</source>
        <translation>Invalid parameter or reader not connected</translation>
    </message>
    <message>
        <source>Считыватель вернул состояние: </source>
        <translation>Reader status: </translation>
    </message>
    <message>
        <source>Запрос длиннее 48 байт</source>
        <translation>Request longer than 48 bytes</translation>
    </message>
    <message>
        <source>Запрос короче двух байт</source>
        <translation>Request shorter than two bytes</translation>
    </message>
    <message>
        <source>Ожидаемый ответ метки длиннее 64 байт</source>
        <translation>Expected tag reply longer than 64 bytes</translation>
    </message>
    <message>
        <source>Ответ метки короче запроса</source>
        <translation>Tag reply shorter than the request</translation>
    </message>
    <message>
        <source>Идентификатор метки длиннее 64 байт</source>
        <translation>Tag identifier longer than 64 bytes</translation>
    </message>
    <message>
        <source>Недопустимое имя порта: </source>
        <translation>Invalid port name: </translation>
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
<context>
    <name>MainClass</name>
    <message>
        <source>General settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IC ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>standby</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PLL &quot;A&quot; only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ECO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCXO freq.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LO source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PLL “A” / PLL “A” </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PLL “A” / PLL “B” </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ECO mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>External voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>convert to 1.8 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>use directly</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SVFI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SVLI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LPF autocalibration system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calibration execute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temperature sensor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Measurement execute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Single</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temperature, °C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Channel status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AOK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RF AGC state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RF gain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RF gain, dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF coarse gain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF fine gain, dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF fine gain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF coarse gain, dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clock output settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequency source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PLL &quot;A&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PLL &quot;B&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCXO pass-through</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCXO divider ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Halving the step</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C-divider ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CLK output type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CMOS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>differential</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LVDS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CLK amplitude</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.23 / 0.46 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.34 / 0.69 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.45 / 0.92 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.56 / 1.13 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output DC level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.8 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.4 V (1.8 V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.7 V (1.8 V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>external</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>agc_Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>agc_Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Channel #1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Splitter input</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Channel GNSS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LSB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF passband</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output data interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>analog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2-bit ADC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IFA output DC level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.56 V (0.9 V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.75 V (0.9 V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.86 V (0.9 V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.04 V (0.5*VCC)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RF GC mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF GC mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RF AGC upper threshold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-45.2 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-43.9 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-42.8 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-41.9 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-41.1 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-40.5 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-39.8 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-39.2 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-38.8 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-38.3 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-37.9 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-37.5 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-37.1 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-36.7 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-36.4 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-36.0 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RF AGC lower threshold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-48.4 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-47 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-46 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-44.5 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-43.3 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-42.3 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-42 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-41.5 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-40.8 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-40.4 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-40.1 dBm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF AGC threshold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>200 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>400 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF gain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output load 200Ohm Rext mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ADC output type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ADC clock type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>asynchronous </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>by rising edge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>by falling edge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ADC output level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.4 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.7 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Channel #2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Channel #3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output load 200Ohm  Rext mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Channel #4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synthesizer A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Band</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>L2/L3/L5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>L1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N-divider ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>R-divider ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Halving the step </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tuning execute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VCO upper threshold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VCO lower threshold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PLL lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Splitter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synthesizers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synthesizer B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>L1 for ch#3 + L3&amp;L5 for ch#1&amp;4 (Galileo)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>L1 for ch#3 + L3/L5 for ch#4 (NAVIC)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>toolBar</translation>
    </message>
    <message>
        <source>toolBar_2</source>
        <translation>toolBar_2</translation>
    </message>
    <message>
        <source>Сброс ПО</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>Загрузить дефолт (F5)</source>
        <translation>Load default.hex (F5)</translation>
    </message>
    <message>
        <source>F5</source>
        <translation>F5</translation>
    </message>
    <message>
        <source>ПО -&gt; Файл</source>
        <translation>GUI -&gt; File</translation>
    </message>
    <message>
        <source>ПО -&gt; Файл (F6)</source>
        <translation>Save GUI to File (F6)</translation>
    </message>
    <message>
        <source>F6</source>
        <translation>F6</translation>
    </message>
    <message>
        <source>Файл -&gt; ПО</source>
        <translation>File -&gt;GUI</translation>
    </message>
    <message>
        <source>Файл -&gt; ПО (F7)</source>
        <translation>Load file into GUI (F7)</translation>
    </message>
    <message>
        <source>F7</source>
        <translation>F7</translation>
    </message>
    <message>
        <source>Файл -&gt; ИС</source>
        <translation>File -&gt; IC</translation>
    </message>
    <message>
        <source>Файл -&gt; ИС (F9)</source>
        <translation>File -&gt; IC (F9)</translation>
    </message>
    <message>
        <source>F9</source>
        <translation>F9</translation>
    </message>
    <message>
        <source>ПО -&gt; ИС</source>
        <translation>GUI -&gt; IC</translation>
    </message>
    <message>
        <source>ПО -&gt; ИС (F10)</source>
        <translation>Write GUI state to IC (F10)</translation>
    </message>
    <message>
        <source>F10</source>
        <translation>F10</translation>
    </message>
    <message>
        <source>ИС -&gt; ПО</source>
        <translation>IC -&gt; GUI</translation>
    </message>
    <message>
        <source>ИС -&gt; ПО (F11)</source>
        <translation>Read IC state to GUI (F11)</translation>
    </message>
    <message>
        <source>F11</source>
        <translation>F11</translation>
    </message>
    <message>
        <source>Настройки ПО</source>
        <translation>Service settings</translation>
    </message>
    <message>
        <source>Калькулятор</source>
        <translation>Calculator</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>En</source>
        <translation>En</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>RegMap</source>
        <translation>RegMap</translation>
    </message>
</context>
<context>
    <name>mapshow</name>
    <message>
        <source>Карта регистров</source>
        <translation>Regmap</translation>
    </message>
    <message>
        <source>Не удалось сохранить фильтр строк в %1: %2</source>
        <translation>The row filter could not be saved to %1: %2</translation>
    </message>
</context>
<context>
    <name>help_block</name>
    <message>
        <source>Справка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Главы</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;h3&gt;QZ7324: управление микросхемой на отладочной плате&lt;/h3&gt;
&lt;p&gt;Программа — графический интерфейс для управления микросхемами. Она построена на общем ядре; версия ядра — второе число в номере версии программы.&lt;/p&gt;
&lt;p&gt;Возможности программы:&lt;/p&gt;
&lt;ul&gt;
&lt;li&gt;карта регистров в виде отдельных настроек; значения регистров пересчитываются в физические величины по формулам из документации на микросхему;&lt;/li&gt;
&lt;li&gt;карта регистров в виде побитовой таблицы и таблицы настроек;&lt;/li&gt;
&lt;li&gt;чтение и запись регистров микросхемы;&lt;/li&gt;
&lt;li&gt;сохранение конфигурации в текстовый файл и загрузка из него, в том числе в режиме сценария;&lt;/li&gt;
&lt;li&gt;несколько типов адаптеров и протоколов SPI;&lt;/li&gt;
&lt;li&gt;дополнительные сервисные возможности.&lt;/li&gt;
&lt;/ul&gt;
&lt;p&gt;&lt;b&gt;Содержание&lt;/b&gt;&lt;/p&gt;
&lt;ol&gt;
&lt;li&gt;&lt;a href=&quot;Start.htm&quot;&gt;Начало работы&lt;/a&gt;&lt;/li&gt;
&lt;li&gt;&lt;a href=&quot;MainWindow.htm&quot;&gt;Главное окно&lt;/a&gt;&lt;/li&gt;
&lt;li&gt;Панели инструментов&lt;/li&gt;
&lt;li&gt;&lt;a href=&quot;Adapters.htm&quot;&gt;Адаптеры и выбор устройства&lt;/a&gt;&lt;/li&gt;
&lt;li&gt;Чтение и запись микросхемы&lt;/li&gt;
&lt;li&gt;&lt;a href=&quot;HexFiles.htm&quot;&gt;Файлы конфигурации .hex&lt;/a&gt;&lt;/li&gt;
&lt;li&gt;Карта регистров&lt;/li&gt;
&lt;li&gt;Окна настроек блоков&lt;/li&gt;
&lt;li&gt;Окно настроек ПО&lt;/li&gt;
&lt;li&gt;Макрофайлы и терминал&lt;/li&gt;
&lt;li&gt;Сообщения об ошибках&lt;/li&gt;
&lt;/ol&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>service_block</name>
    <message>
        <source>Настройки ПО</source>
        <translation>Additional settings</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause. mc</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Append to file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Append to text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FILE-IC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Режим чтения</source>
        <translation>Reading mode</translation>
    </message>
    <message>
        <source>По одному регистру</source>
        <translation>Separate registers</translation>
    </message>
    <message>
        <source>С автоинкрементом</source>
        <translation>Autoincrement</translation>
    </message>
    <message>
        <source>Зациклить чтение (сек)</source>
        <translation>Loop read (sec)</translation>
    </message>
    <message>
        <source>Режим записи</source>
        <translation>Writting mode</translation>
    </message>
    <message>
        <source>Только изменения</source>
        <translation>Changes only</translation>
    </message>
    <message>
        <source>Вычитка после записи</source>
        <translation>Interactive refresh</translation>
    </message>
    <message>
        <source>Чтение/Запись встроеной RAM</source>
        <translation>Read/Write built-in RAM</translation>
    </message>
    <message>
        <source>Read/Write FLASH</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Задержка записи/чтения (мс)</source>
        <translation>Read/write pause (msec)</translation>
    </message>
    <message>
        <source>Конфиги:</source>
        <translation>Configs:</translation>
    </message>
    <message>
        <source>Дописывать файл</source>
        <translation>Append file</translation>
    </message>
    <message>
        <source>Комментировать файл</source>
        <translation>Comment file</translation>
    </message>
    <message>
        <source>Проверять версию конфига</source>
        <translation>Check config version</translation>
    </message>
    <message>
        <source>Сохранять статусные регистры</source>
        <translation>Save status registers</translation>
    </message>
    <message>
        <source>Сохранять сервисные регистры</source>
        <translation>Save status registers</translation>
    </message>
    <message>
        <source>LE - представление .hex</source>
        <translation>LE - .hex representation</translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>9</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>11</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>12</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>13</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>14</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>15</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0x00 0x00 0x00 0x00...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read macros file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn ON</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reg</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Недопустимый индекс %1 в макросе &quot;%2&quot;: допустимы индексы от 0 до %3</source>
        <translation>Invalid index %1 in macro &quot;%2&quot;: indexes from 0 to %3 are allowed</translation>
    </message>
    <message>
        <source>Файл %1 не прочитан: %2</source>
        <translation>The file %1 is not read: %2</translation>
    </message>
    <message>
        <source>строка %1 длиннее %2 символов</source>
        <translation>line %1 is longer than %2 characters</translation>
    </message>
    <message>
        <source>Open *.hex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>form file (*.hex)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не удалось сохранить файл %1: %2</source>
        <translation>Could not save the file %1: %2</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл %1, он может быть неполным: %2</source>
        <translation>Could not save the file %1, it may be incomplete: %2</translation>
    </message>
    <message>
        <source>Open .tmf</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Config files (*.tmf)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
