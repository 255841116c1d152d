#pragma once

#include <QObject>
#include <QString>

// Message texts of the exception family. The class exists only as the translation context
// "Constants_ex": every getter translates at the moment it is called, so a text follows the
// translation installed at that moment.
class Constants_ex : public QObject
{
    Q_OBJECT
public:
    Constants_ex() = default;

    static QString error_template();
    static QString error_clerk();
    static QString error_interrupt();
    static QString error_transaction();
    static QString error_device_enpty();
    static QString error_unexpected_state();
    static QString error_unable_to_open_port();
    static QString error_write_failed();
    static QString error_write_byte_failed();
    static QString error_hex_file_not_available();
    // %1 the file, %2 why the save failed
    static QString error_hex_file_may_be_incomplete();
    // %1 the file, %2 why it is refused
    static QString error_hex_file_refused();
    static QString error_hex_value_at_line();
    static QString error_reg_map_name();
    static QString error_reg_map_name_arg();
    static QString error_unexpected_reg_number();
    static QString error_unexpected_reg_number_arg();
    static QString error_RequestServer();
    static QString error_Failed_start_server();
    static QString error_Failed_start_server_arg();
    static QString error_service_block();
    static QString error_file_not_available();
    static QString error_file_not_available_arg();
};

// Status, progress, adapter-log and binding texts (translation context "Constants_template").
class Constants_template : public QObject
{
    Q_OBJECT
public:
    Constants_template() = default;

    static QString packet_size_mismatch();
    static QString timeout_exceeded();
    // Error log lines of the RFID reader adapter.
    static QString reader_no_reply();
    static QString reader_unusable_reply();
    static QString reader_checksum_mismatch();
    static QString reader_invalid_request();
    static QString reader_status();
    static QString reader_request_too_long();
    static QString reader_request_too_short();
    static QString reader_reply_too_long();
    static QString reader_reply_too_short();
    static QString reader_tag_id_too_long();
    static QString reader_invalid_port();
    static QString auto_reading();
    static QString write_completed();
    static QString creating_comments();
    static QString writing_config();
    static QString file_written();
    static QString file_loaded();
    static QString impossible_event();
    static QString invalid_field_name();
    static QString invalid_map();
    static QString duplicate_name();
    static QString invalid_button();
    static QString window_not_found();
    static QString formula_widget_not_found();
};
