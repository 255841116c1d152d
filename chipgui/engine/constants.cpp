/*
 * Each message getter is a one-line static function returning tr() of a fixed Russian source text.
 * When no translation matches, tr() returns that source text, which is also the key a translation
 * file is matched on. Nothing is cached, so every call translates anew. Texts that end in a colon,
 * a dash or a space are prefixes for a value the caller joins on, and the two with %1 and %2 are
 * templates the caller fills.
 */
#include "constants.h"

// tr() looks the text up in the context of the class it is called through, which is what
// the translation file is keyed on.
QString Constants_ex::error_template() { return tr("Ошибка в шаблоне программы"); }
QString Constants_ex::error_clerk() { return tr("Ошибка в классе clerk"); }
QString Constants_ex::error_interrupt() { return tr("Ошибка: прервано"); }
QString Constants_ex::error_transaction() { return tr("Ошибка: транзакция не удалась"); }
QString Constants_ex::error_device_enpty() { return tr("Ошибка: устройство не найдено"); }
QString Constants_ex::error_unexpected_state() { return tr("Ошибка: неопределённое состояние"); }
QString Constants_ex::error_unable_to_open_port() { return tr("Ошибка: Невозможно открыть порт"); }
QString Constants_ex::error_write_failed() { return tr("Ошибка: Не удалось выполнить запись"); }
QString Constants_ex::error_write_byte_failed() { return tr("Ошибка: не удалось записать байт"); }
QString Constants_ex::error_hex_file_not_available() { return tr("Ошибка: файл .hex недоступен"); }
// Both placeholders stay in the returned text for the caller to fill, so a translation has to keep
// %1 and %2.
QString Constants_ex::error_hex_file_may_be_incomplete() { return tr("Ошибка: файл .hex не записан и может быть неполным: %1 (%2)"); }
QString Constants_ex::error_hex_file_refused() { return tr("Ошибка: файл .hex недоступен: %1 (%2)"); }
QString Constants_ex::error_hex_value_at_line() { return tr("Ошибка: неопределённое значение .hex в строке"); }
QString Constants_ex::error_reg_map_name() { return tr("Имя RegMap неверно или не существует"); }
// The _arg getters end in a separator so a value can be joined directly after them; their plain
// counterparts are complete messages.
QString Constants_ex::error_reg_map_name_arg() { return tr("Неопределённое название карты регистров: "); }
QString Constants_ex::error_unexpected_reg_number() { return tr("Неопределённый номер регистра"); }
QString Constants_ex::error_unexpected_reg_number_arg() { return tr("Неопределённый номер регистра: "); }
QString Constants_ex::error_RequestServer() { return tr("Ошибка в классе RequestServer"); }
QString Constants_ex::error_Failed_start_server() { return tr("Не удалось запустить сервер"); }
// Exception_Failed_start_server(detail) appends its detail right after this text.
QString Constants_ex::error_Failed_start_server_arg() { return tr("Не удалось запустить сервер: "); }
QString Constants_ex::error_service_block() { return tr("Ошибка в классе service_block"); }
QString Constants_ex::error_file_not_available() { return tr("Файл недоступен"); }
// Ends in a dash rather than a colon; Exception_file_not_available appends the file name directly
// after it.
QString Constants_ex::error_file_not_available_arg() { return tr("Файл не доступен - "); }

// The texts below are looked up under Constants_template, so identical wording under Constants_ex
// would still need its own translation entry.
QString Constants_template::packet_size_mismatch() { return tr("Несоответствие размера посылки"); }
QString Constants_template::timeout_exceeded() { return tr("Превышено время ожидания"); }
QString Constants_template::reader_no_reply() { return tr("Считыватель не ответил"); }
QString Constants_template::reader_unusable_reply() { return tr("Ответ считывателя непригоден"); }
QString Constants_template::reader_checksum_mismatch() { return tr("Ошибка контрольной суммы ответа считывателя"); }
QString Constants_template::reader_invalid_request() { return tr("Недопустимый параметр или считыватель не подключён"); }
// Ends with a separator so a status value can follow.
QString Constants_template::reader_status() { return tr("Считыватель вернул состояние: "); }
QString Constants_template::reader_request_too_long() { return tr("Запрос длиннее 48 байт"); }
QString Constants_template::reader_request_too_short() { return tr("Запрос короче двух байт"); }
QString Constants_template::reader_reply_too_long() { return tr("Ожидаемый ответ метки длиннее 64 байт"); }
QString Constants_template::reader_reply_too_short() { return tr("Ответ метки короче запроса"); }
QString Constants_template::reader_tag_id_too_long() { return tr("Идентификатор метки длиннее 64 байт"); }
QString Constants_template::reader_invalid_port() { return tr("Недопустимое имя порта: "); }
// Shown by finish_write just before it re-reads the chip.
QString Constants_template::auto_reading() { return tr("Автоматическое чтение..."); }
// Shown by finish_write only when the write succeeded and no read-back follows.
QString Constants_template::write_completed() { return tr("Запись завершена."); }
QString Constants_template::creating_comments() { return tr("Создание комментариев..."); }
QString Constants_template::writing_config() { return tr("Запись конфигурации..."); }
QString Constants_template::file_written() { return tr("Файл записан: "); }
QString Constants_template::file_loaded() { return tr("Файл загружен: "); }
QString Constants_template::impossible_event() { return tr("Невозможное событие"); }
QString Constants_template::invalid_field_name() { return tr("Недопустимое QZ_ имя: "); }
QString Constants_template::invalid_map() { return tr("Недопустимая карта: "); }
QString Constants_template::duplicate_name() { return tr("Совпадение имён: "); }
QString Constants_template::invalid_button() { return tr("Недопустимый Button_: "); }
QString Constants_template::window_not_found() { return tr("Не найдено окно для: "); }
// Like most binding texts here, ends in a separator so the offending name can follow.
QString Constants_template::formula_widget_not_found() { return tr("Не найден виджет для формулы: "); }
